// The core library's number parsing and printf-style formatting of the
// conversions the program uses, with the platform's meaning of each: 'l' is
// 32 bits, %ls is a UTF-16 string, and the output never runs past the
// caller's bound.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include "strsafe.h"
#include "wincrt.h"

namespace {

// Where formatted characters go: a buffer of `capacity` characters, the
// terminator included.  Characters past the end are counted, not stored.
template <typename Char>
class BoundedOutput {
public:
    BoundedOutput(Char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Put(char32_t c) {
        if (length_ + 1 < capacity_) buffer_[length_] = static_cast<Char>(c);
        ++length_;
    }
    void Repeat(char32_t c, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Put(c);
    }
    // Terminates what fits; returns false when something was cut.
    bool Finish() {
        if (capacity_ == 0) return false;
        const bool fits = length_ + 1 <= capacity_;
        buffer_[fits ? length_ : capacity_ - 1] = 0;
        return fits;
    }
    std::size_t Stored() const { return length_ + 1 <= capacity_ ? length_ : capacity_ - 1; }

private:
    Char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// A narrow output has room only for characters with a narrow form.
template <typename Char>
char32_t Narrowed(char32_t c) {
    if constexpr (sizeof(Char) == 1) return c < 0x80 ? c : U'?';
    return c;
}

// The formatter knows the conversions the program asks for: %d (a 32-bit
// signed number), %x (a 32-bit unsigned one in lower-case hex) and %ls (a
// UTF-16 string), each with or without the size prefix 'l', which means 32
// bits as on the platform.  Any other directive prints nothing and takes no
// argument; text between directives goes through as it is.
template <typename Char, typename FmtChar>
class Formatter {
public:
    Formatter(BoundedOutput<Char>& out, const FmtChar* format, va_list args) : out_(out), f_(format) {
        va_copy(args_, args);
    }
    ~Formatter() { va_end(args_); }

    void Run() {
        while (*f_) {
            if (*f_ != '%') {
                Text(f_, 1);
                ++f_;
                continue;
            }
            ++f_;
            const bool sized = *f_ == 'l';
            if (sized) ++f_;
            const char conversion = *f_ ? static_cast<char>(*f_++) : 0;
            Convert(conversion, sized);
        }
    }

private:
    void Convert(char conversion, bool sized) {
        switch (conversion) {
            case 'd':
                return Signed(va_arg(args_, int));
            case 'x':
                return Digits(va_arg(args_, unsigned), 16);
            case 's':
                if (sized) return WideString(va_arg(args_, const char16_t*));
                return;
            default:
                return;
        }
    }

    void Signed(std::int32_t v) {
        if (v < 0) out_.Put(U'-');
        Digits(v < 0 ? 0 - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v), 10);
    }

    void Digits(std::uint32_t v, unsigned base) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v);
        while (n) out_.Put(static_cast<char32_t>(digits[--n]));
    }

    // A UTF-16 string: each code unit in a wide output; in a narrow one each
    // code point, '?' for one with no narrow form.
    void WideString(const char16_t* text) {
        if (!text) text = u"(null)";
        for (std::size_t i = 0; text[i]; ++i) {
            if (sizeof(Char) == 1 && IsPair(text, i)) {
                out_.Put(U'?');
                ++i;
            } else {
                out_.Put(Narrowed<Char>(text[i]));
            }
        }
    }

    static bool IsPair(const char16_t* text, std::size_t i) {
        return text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    }

    template <typename T>
    void Text(const T* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<T>>(text[i]));
            if constexpr (sizeof(T) == sizeof(Char)) {
                out_.Put(c);  // same width: the characters go through as they are
            } else {
                out_.Put(Narrowed<Char>(c));
            }
        }
    }

    BoundedOutput<Char>& out_;
    const FmtChar* f_;
    va_list args_;
};

template <typename Char>
HRESULT BoundedPrintf(Char* dest, std::size_t count, const Char* format, va_list args) {
    if (!dest || count == 0 || !format) return STRSAFE_E_INVALID_PARAMETER;
    BoundedOutput<Char> out(dest, count);
    Formatter<Char, Char>(out, format, args).Run();
    return out.Finish() ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

// The platform's wsprintf never writes more than 1024 characters.
constexpr std::size_t kWsprintfLimit = 1025;

bool IsSpace(char16_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

LONG _wtol(LPCWSTR text) {
    if (!text) return 0;
    while (IsSpace(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Accumulate as a negative number: its range holds LONG_MIN.
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > limit) value = limit + 1;  // keep going through the digits; the result saturates
    }
    if (value > limit) return negative ? INT32_MIN : INT32_MAX;
    return static_cast<LONG>(negative ? -value : value);
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    if (!buffer || !format) return 0;
    va_list args;
    va_start(args, format);
    BoundedOutput<WCHAR> out(buffer, kWsprintfLimit);
    Formatter<WCHAR, WCHAR>(out, format, args).Run();
    va_end(args);
    out.Finish();
    return static_cast<int>(out.Stored());
}

HRESULT StringCchPrintfA(LPSTR dest, size_t destCount, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    const HRESULT hr = BoundedPrintf<CHAR>(dest, destCount, format, args);
    va_end(args);
    return hr;
}
