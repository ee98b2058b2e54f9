#pragma once
// Capture sources: what the operator can pick as a station's input ("Placa" indexes the list),
// and a running capture that copies every buffer the sound server delivers into a FrameRing.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/audio/ring_buffer.h"

namespace zvt {

struct CaptureDevice {
    std::string id;           // what the backend opens (a PulseAudio source name, an ALSA PCM)
    std::string description;  // what the operator sees ("Monitor of Null Output")
    int mixerCard = -1;       // the ALSA card whose mixer serves this input; -1: none known
};

// A capture in progress. Its audio callback runs on a thread of the sound backend and does
// nothing but copy into the ring (no lock, no allocation, no disk). Faults are reported through
// failed()/failure(), which the engine polls.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    // Stops capturing; when it returns, the ring receives no more frames. Idempotent.
    virtual void stop() noexcept = 0;
    // True once the device has gone or the stream has failed; capture has then stopped.
    virtual bool failed() const noexcept = 0;
    virtual std::string failure() const = 0;
    // Times the sound server reported that it had to drop captured audio because it was not
    // read in time (losses inside the ring are counted by the ring). Any thread.
    virtual std::uint64_t overflows() const noexcept { return 0; }
};

class CaptureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    // Every source a user could pick, in the sound server's order. Throws CaptureError when
    // the sound system cannot be reached.
    virtual std::vector<CaptureDevice> listDevices() = 0;
    // Starts capturing 44,100 Hz 16-bit stereo from `device` into `ring`. Throws CaptureError
    // with the cause when the device cannot be opened.
    virtual std::unique_ptr<CaptureStream> start(const CaptureDevice& device, FrameRing& ring) = 0;
    // True when a sound server provides the sources (and manages the cards' mixers).
    virtual bool soundServer() const { return false; }
};

// The PulseAudio (or PipeWire's PulseAudio service) backend. `clientName` names the program in
// the sound server's lists. The server is the default one (PULSE_SERVER, client.conf).
// Devices are the server's sources in index order, monitors included; id = source name.
// Each started stream has a connection and an event thread of its own and asks for about
// 25 ms fragments. A stream is pinned to its source: when the source disappears the stream
// fails (failed() turns true) instead of silently recording another source. Connecting and
// opening give up after a few seconds, so a stuck server cannot hang the caller.
std::unique_ptr<CaptureBackend> makePulseCaptureBackend(const std::string& clientName);

// The ALSA capture devices, for machines where no sound server runs: every capture PCM of every
// card, in card and device order, id "plughw:CARD,DEV", described as "card name: device name".
// A stream reads on a thread of its own into the ring. A device another program holds is refused
// at once (CaptureError naming it busy), never waited for; stop() returns within a fraction of a
// second even when the device delivers nothing. After an overrun the frames the device dropped
// are replaced by as much silence (estimated from the clock), so later audio keeps its place.
std::unique_ptr<CaptureBackend> makeAlsaCaptureBackend();

// The sound server's sources when one answers, else the ALSA capture devices (a fall-back that
// is logged as an error, with the sound server's answer). The first listDevices() that succeeds
// makes the choice for good; start() uses that backend.
std::unique_ptr<CaptureBackend> makeSystemCaptureBackend(const std::string& clientName);

}  // namespace zvt
