#pragma once
// A part of another byte source seen as a source of its own, so a reader can
// hand a structure that declares its own length (a metadata block, a packet)
// to code that reads until the end of its source, and that code can never
// read past the structure.

#include "mediainfo/ByteSource.h"

#include <algorithm>

namespace cadenzo::mediainfo {

class SourceWindow final : public ByteSource {
public:
    // The `length` bytes of `source` from `start` on; the part of them past the
    // end of `source` is not in the window. `source` must outlive the window.
    SourceWindow(ByteSource& source, int64_t start, int64_t length)
        : source_(source), start_(std::max<int64_t>(0, start)),
          size_(std::clamp<int64_t>(source.size() - start_, 0, std::max<int64_t>(0, length))) {}

    int64_t size() const override { return size_; }

    size_t readAt(int64_t offset, void* dst, size_t count) override {
        if (offset < 0 || offset >= size_) {
            return 0;
        }
        const auto n = static_cast<size_t>(std::min<int64_t>(int64_t(count), size_ - offset));
        return source_.readAt(start_ + offset, dst, n);
    }

private:
    ByteSource& source_;
    int64_t start_;
    int64_t size_;
};

} // namespace cadenzo::mediainfo
