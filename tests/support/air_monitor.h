#pragma once
// Records the monitor of the test sound server's null sink "air": what a player or a tone sent to
// the sink is heard here. The capture is already flowing when the constructor returns (what
// arrived while it started is dropped), so nothing played afterwards is missed.

#include <cstddef>
#include <memory>
#include <vector>

#include "core/audio/capture.h"
#include "core/audio/ring_buffer.h"

namespace zvt::test {

class AirMonitor {
  public:
    AirMonitor();  // a failure to deliver within 5 s is reported as a test failure

    // Everything recorded so far (appended to what earlier calls returned).
    const std::vector<pcm::Frame>& collect();
    std::size_t size() { return collect().size(); }

  private:
    std::unique_ptr<CaptureBackend> backend_;
    FrameRing ring_;
    std::unique_ptr<CaptureStream> stream_;
    std::vector<pcm::Frame> heard_;
};

}  // namespace zvt::test
