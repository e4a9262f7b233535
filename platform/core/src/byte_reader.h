// A little-endian reader over a span of bytes that never reads past its
// end: once a read would, the reader fails and every later read gives 0.
#ifndef CORE_BYTE_READER_H
#define CORE_BYTE_READER_H

#include <cstdint>
#include <string>

#include "core/resources.h"

namespace core {

class ByteReader {
public:
    explicit ByteReader(Bytes bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {
        if (pos > bytes.size()) ok_ = false;
    }

    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }

    std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
    std::int16_t S16() { return static_cast<std::int16_t>(U16()); }

    // A NUL-terminated UTF-16 string.
    std::u16string String() {
        std::u16string s;
        for (;;) {
            const char16_t c = U16();
            if (!ok_ || c == 0) return s;
            s += c;
        }
    }

    // A number (0xFFFF and then the number) or a string; 0x0000 alone is
    // "none", read as the number 0.
    ResourceId NameOrNumber() {
        const std::uint16_t first = Peek16();
        if (first == 0xFFFF) {
            U16();
            return ResourceId::Number(U16());
        }
        if (first == 0) {
            U16();
            return {};
        }
        return {0, String()};
    }

    // Moves to the next multiple of `n`, counted from offset `base`.
    void Align(std::size_t n, std::size_t base = 0) {
        const std::size_t rel = pos_ - base;
        Skip((n - rel % n) % n);
    }

    void Skip(std::size_t n) {
        if (!ok_ || n > bytes_.size() - pos_) {
            ok_ = false;
            return;
        }
        pos_ += n;
    }

    Bytes Slice(std::size_t n) {
        if (!ok_ || n > bytes_.size() - pos_) {
            ok_ = false;
            return {};
        }
        Bytes s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::uint16_t Peek16() {
        if (!ok_ || bytes_.size() - pos_ < 2) return 0;
        return static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    }

    std::uint64_t Take(std::size_t n) {
        if (!ok_ || n > bytes_.size() - pos_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    Bytes bytes_;
    std::size_t pos_;
    bool ok_ = true;
};

}  // namespace core

#endif  // CORE_BYTE_READER_H
