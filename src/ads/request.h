// Ad requests and unit identifiers.
//
// A unit identifier names one ad placement of one publisher, in the form
//   sim-app-pub-<16 digits>/<10 digits>     (publisher number / unit number)
// e.g. "sim-app-pub-3940256099942544/5224354917". A load with any other string fails
// with a message (failedToLoad for the video; the banner stays hidden) and the bad
// identifier is logged once per launch, however often the game retries it.
#pragma once
#include <string>
#include <vector>

namespace ads {

struct Request {
    // Devices that get test ads. The simulation serves nothing but test ads, so the
    // list is only carried along (and readable by tests).
    std::vector<std::string> testDevices;
};

class RequestBuilder {
public:
    // An empty identifier is skipped (a setting that was never filled in), and one
    // given twice is kept once.
    RequestBuilder& addTestDevice(std::string id);
    Request build() const;

private:
    std::vector<std::string> devices_;
};

// True for a well-formed unit identifier; otherwise false with *why set to a message
// that names the identifier (shortened and made printable) and the expected form.
bool isValidUnitId(const std::string& id, std::string* why = nullptr);

}  // namespace ads
