// RasterPool: SVG rasterising off the main thread.
//
// A job turns SVG bytes into an ARGB8888 surface of the size SDL2_image gives for
// (w, h): the picture's aspect kept, rounded up. Wide pictures are cut into bands of
// columns, each band rasterised on its own (the root's viewBox narrowed to the band),
// so one big background is spread over every worker and the thread that waits for it.
// The waiting thread always helps, so a pool without workers still finishes jobs.
//
// Columns, not rows: the loader steps each edge down the rows in fixed point, always
// rounding down, so a long slanted edge drifts by up to a few pixels by the bottom.
// A band of rows would restart that drift at its top and the edge would jump at every
// seam; a band of columns walks every edge down the same rows as the whole picture.
// Dashed strokes are written out as plain ones first, and a band's document keeps only
// the shapes that can reach it (svg_rewrite.h).
//
// Every call comes from the one owner thread; only the rasterising runs elsewhere.
#pragma once
#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sdl/picture_store.h"

namespace plat {

// The numbers of an SVG root element: width="W" height="H" viewBox="x y w h".
struct SvgFrame {
    float width = 0, height = 0;
    float vx = 0, vy = 0, vw = 0, vh = 0;
    std::size_t tagBegin = 0, tagEnd = 0;  // the root tag, "<svg" up to and with its '>'
};
// False when the picture cannot be cut apart safely: a root tag other than the plain
// one, or a length relative to the viewport (a percentage outside a gradient in the
// shape's own units), which would change with the band's viewBox.
bool parseSvgFrame(const std::vector<unsigned char>& svg, SvgFrame* frame);
// The same document with its root showing only columns [left, left + cols) of a
// raster `scale` device pixels per SVG pixel, less the shapes that cannot reach them.
std::string svgBand(const std::vector<unsigned char>& svg, const SvgFrame& f, float scale, int left, int cols);

// Whether the bytes look like SVG to SDL2_image. The loader is handed nothing else:
// its failure path leaks a little each time.
bool looksLikeSvg(const void* data, std::size_t size);

class RasterPool {
public:
    using Id = std::uint64_t;
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

    // threads: background workers; 0 rasterises only in the waiting thread.
    explicit RasterPool(int threads);
    ~RasterPool();
    RasterPool(const RasterPool&) = delete;
    RasterPool& operator=(const RasterPool&) = delete;

    // Workers for this machine: the cores but one (the main thread's), at most 4.
    static int defaultThreads();
    int threads() const { return int(workers_.size()); }
    // Off: every later job is rasterised in one piece (to compare against bands).
    void setBanding(bool on) { banding_ = on; }
    // Jobs submitted with a hash from now on are looked up in the store first, and
    // what they rasterise is kept there. Null: no store.
    void setStore(std::shared_ptr<PictureStore> store);
    const std::shared_ptr<PictureStore>& store() const { return store_; }

    // hash: pictureHash of svg's bytes, 0 to leave the store out of it.
    Id submit(Bytes svg, int w, int h, std::uint64_t hash = 0);
    // Makes the picture into the store (not its memory) unless it is there already, when
    // no submitted job waits: nobody takes it. Nothing without a store or a hash.
    void fill(Bytes svg, int w, int h, std::uint64_t hash);
    // Waits for the job, helping with its bands, and hands over its surface (null
    // with *error set when the SVG cannot be rasterised). The id is then forgotten.
    SDL_Surface* take(Id id, std::string* error, bool* opaque);
    // Whether the job has finished (take() would not wait).
    bool ready(Id id);
    // Forgets a job; its work is skipped or thrown away.
    void cancel(Id id);
    // Jobs finished since the last call, in the order they finished.
    std::vector<Id> finished();
    // Drops every queued job and waits up to `seconds` for the workers to end. False
    // when one is still inside a picture: then the pool must outlive it (the caller
    // may leave it to the process's exit rather than wait).
    bool stopWithin(double seconds);

private:
    struct Job {
        Id id = 0;
        Bytes svg;
        int w = 0, h = 0;
        SvgFrame frame;
        float scale = 1;
        int bands = 1, bandCols = 0;
        int started = 0, left = 0;  // bands handed out / not yet done
        SDL_Surface* out = nullptr;
        PictureKey key;
        bool keyed = false;      // kept in the store once made
        bool fromStore = false;  // the store had it when submitted
        bool saving = false;     // every band done, being written to the store
        bool filling = false;    // for the store alone (fill)
        bool complete = false;   // take() would not wait
        bool opaque = true, failed = false, cancelled = false;
        std::string error;
    };
    using JobPtr = std::shared_ptr<Job>;

    void plan(Job& j);
    void work();
    // Runs band b of j outside the lock.
    void runBand(Job& j, int b, SDL_Surface** surface, std::string* error, bool* opaque);
    // True when the job is done and its picture is to go into the store.
    bool finishBand(const JobPtr& j, SDL_Surface* surface, bool opaque, const std::string& error,
                    std::unique_lock<std::mutex>& lock);
    void complete(const JobPtr& j);
    void dropFills();
    bool runOne(std::unique_lock<std::mutex>& lock, const JobPtr& only);

    std::mutex mu_;
    std::condition_variable wake_, done_;
    std::deque<JobPtr> queue_;  // jobs with bands not handed out yet
    std::deque<JobPtr> fillQueue_;  // the same for fill(), taken when queue_ is empty
    std::set<PictureKey> filled_;   // asked of fill() in this run
    std::unordered_map<Id, JobPtr> jobs_;
    std::vector<Id> finished_;
    Id next_ = 1;
    bool stop_ = false;
    int running_ = 0;  // workers inside work()
    bool banding_ = true;
    std::shared_ptr<PictureStore> store_;
    std::uint32_t version_ = rasteriserVersion();
    std::vector<SDL_Thread*> workers_;
};

}  // namespace plat
