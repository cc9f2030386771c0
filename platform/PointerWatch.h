#pragma once

namespace dolvane {

// Tells when the pointer moves, whoever moves it, so that a readout of where it is need not
// look while it rests.
class PointerWatch {
  public:
    virtual ~PointerWatch() = default;
    // Whether the pointer moved since the previous call, taking what arrived. Never blocks.
    virtual bool takeMoves() = 0;
    // Readable when moves may be waiting.
    virtual int pollFd() const = 0;
};

}  // namespace dolvane
