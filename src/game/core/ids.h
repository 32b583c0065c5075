// The numbers the game's rules give to items and sound effects, by name.
#pragma once

// Item numbers: the status table, the slots, the icons icon<N> and views Item<N>.
namespace items {
enum : int {
    PondKey = 0,       // small brass key
    BucketNoHandle = 1,
    Trowel = 2,
    BucketHandle = 3,
    Bucket = 4,        // 1 + 3
    BucketOfWater = 5,
    PictureHook = 6,
    Honey = 7,
    YellowFlower = 8,
    BlueFlower = 9,
    Cheese = 10,
    Screwdriver = 11,
    KeyBow = 12,
    Fish = 13,
    KeyBlade = 14,
    DrawerKey = 15,    // 12 + 14
    CappedBottle = 16,
    BottleOpener = 17,
    DoorHandle = 18,
    IronKey = 19,
    GreenFlower = 20,
    Ladder = 21,
    BlueGem = 22,
    RedGem = 23,
    PinkFlower = 24,
    Matches = 25,
    Carrot = 26,
    Juice = 27,        // 16 + 17
};
}  // namespace items

// Sound-effect numbers: indices into the sound player's clip list.
enum class Sfx : int {
    Success = 0,  // an item found or used, a puzzle solved, an animation stage begun
    Click = 1,    // buttons, row selectors, lids and doors
    Arrival = 2,  // the first frame of "scene3"
    Drawer = 3,   // the drawer of "room2_capboard"
};
