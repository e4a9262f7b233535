// The core library's number parsing and printf-style formatting, with the
// platform's meaning of each conversion: 'l' is 32 bits, %ls is a UTF-16
// string, and the output never runs past the caller's bound.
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

// One %-directive of a format: its flags, width, precision, size and conversion.
struct Directive {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    int precision = -1;
    int size = 0;  // -1 h, 0 none, 1 l (32 bits), 2 ll (64 bits)
    char conversion = 0;
};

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
            const Directive directive = ReadDirective();
            Convert(directive);
        }
    }

private:
    Directive ReadDirective() {
        Directive s;
        for (;; ++f_) {
            if (*f_ == '-')
                s.left = true;
            else if (*f_ == '0')
                s.zero = true;
            else if (*f_ == '+')
                s.plus = true;
            else if (*f_ == ' ')
                s.space = true;
            else if (*f_ == '#')
                s.alt = true;
            else
                break;
        }
        s.width = ReadCount();
        if (s.width < 0) s.left = true, s.width = -s.width;
        if (*f_ == '.') {
            ++f_;
            s.precision = ReadCount();
        }
        if (*f_ == 'h')
            s.size = -1, ++f_;
        else if (*f_ == 'l' && f_[1] == 'l')
            s.size = 2, f_ += 2;
        else if (*f_ == 'l')
            s.size = 1, ++f_;
        else if (*f_ == 'I' && f_[1] == '6' && f_[2] == '4')
            s.size = 2, f_ += 3;
        s.conversion = *f_ ? static_cast<char>(*f_++) : 0;
        return s;
    }

    int ReadCount() {
        if (*f_ == '*') {
            ++f_;
            return va_arg(args_, int);
        }
        int n = 0;
        while (*f_ >= '0' && *f_ <= '9') n = n * 10 + (*f_++ - '0');
        return n;
    }

    void Convert(const Directive& s) {
        switch (s.conversion) {
            case 'd':
            case 'i':
                return Signed(s);
            case 'u':
                return Unsigned(s, 10, false);
            case 'x':
                return Unsigned(s, 16, false);
            case 'X':
                return Unsigned(s, 16, true);
            case 'c':
                return Character(s);
            case 's':
                return String(s, s.size == 1 || (s.size == 0 && sizeof(FmtChar) == 2));
            case 'S':
                return String(s, s.size == 1 || (s.size == 0 && sizeof(FmtChar) == 1));  // the other width
            case '%':
                return out_.Put(U'%');
            default:
                return;  // an unknown conversion prints nothing, as the platform's does
        }
    }

    void Signed(const Directive& s) {
        const std::int64_t v = s.size == 2 ? va_arg(args_, long long) : va_arg(args_, int);
        const std::uint64_t magnitude =
            v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        const char* sign = v < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
        Number(s, magnitude, 10, false, sign);
    }

    void Unsigned(const Directive& s, unsigned base, bool upper) {
        const std::uint64_t v = s.size == 2 ? va_arg(args_, unsigned long long) : va_arg(args_, unsigned);
        const char* prefix = (s.alt && base == 16 && v != 0) ? (upper ? "0X" : "0x") : "";
        Number(s, s.size == -1 ? (v & 0xFFFF) : v, base, upper, prefix);
    }

    void Number(const Directive& s, std::uint64_t v, unsigned base, bool upper, const char* prefix) {
        char digits[24];
        int n = 0;
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
            digits[n++] = set[v % base];
            v /= base;
        } while (v);
        if (s.precision == 0 && n == 1 && digits[0] == '0') n = 0;
        const int zeros = s.precision > n ? s.precision - n : 0;
        int prefixLength = 0;
        while (prefix[prefixLength]) ++prefixLength;
        const int body = prefixLength + zeros + n;
        const int pad = s.width > body ? s.width - body : 0;
        const bool zeroPad = s.zero && !s.left && s.precision < 0;
        if (!s.left && !zeroPad) out_.Repeat(U' ', pad);
        Text(prefix, prefixLength);
        if (zeroPad) out_.Repeat(U'0', pad);
        out_.Repeat(U'0', zeros);
        while (n) out_.Put(static_cast<char32_t>(digits[--n]));
        if (s.left) out_.Repeat(U' ', pad);
    }

    void Character(const Directive& s) {
        const char32_t c = static_cast<char32_t>(va_arg(args_, int)) & (s.size == -1 ? 0xFF : 0xFFFF);
        Padded(s, 1, [&] { out_.Put(Narrowed<Char>(c)); });
    }

    void String(const Directive& s, bool wide) {
        if (wide) {
            const char16_t* text = va_arg(args_, const char16_t*);
            if (!text) text = u"(null)";
            WideString(s, text);
        } else {
            const char* text = va_arg(args_, const char*);
            if (!text) text = "(null)";
            std::size_t n = 0;
            while (text[n] && (s.precision < 0 || n < static_cast<std::size_t>(s.precision))) ++n;
            Padded(s, n, [&] { Text(text, n); });
        }
    }

    // Counts the characters a UTF-16 string gives in this output: one per
    // code point when narrowed, one per code unit when wide.
    void WideString(const Directive& s, const char16_t* text) {
        std::size_t units = 0;
        while (text[units] && (s.precision < 0 || units < static_cast<std::size_t>(s.precision))) ++units;
        std::size_t shown = 0;
        for (std::size_t i = 0; i < units; ++i, ++shown) {
            if (sizeof(Char) == 1 && IsPair(text, i, units)) ++i;
        }
        Padded(s, shown, [&] {
            for (std::size_t i = 0; i < units; ++i) {
                if (sizeof(Char) == 1 && IsPair(text, i, units)) {
                    out_.Put(U'?');
                    ++i;
                } else {
                    out_.Put(Narrowed<Char>(text[i]));
                }
            }
        });
    }

    static bool IsPair(const char16_t* text, std::size_t i, std::size_t n) {
        return text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 &&
               text[i + 1] < 0xE000;
    }

    template <typename Body>
    void Padded(const Directive& s, std::size_t length, Body body) {
        const std::size_t pad = static_cast<std::size_t>(s.width) > length ? s.width - length : 0;
        if (!s.left) out_.Repeat(U' ', pad);
        body();
        if (s.left) out_.Repeat(U' ', pad);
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
