#pragma once
// Writes one compact JSON object per line straight into a large output buffer,
// byte for byte as nlohmann::json's compact dump with UTF-8 kept and invalid
// UTF-8 replaced by U+FFFD would, without building a document per line.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace cadenzo::tools {

class JsonLineWriter {
public:
    // Writes to `out`, which stays owned by the caller, in blocks of about
    // kBlockBytes; call flush() before exit.
    explicit JsonLineWriter(std::FILE* out);
    ~JsonLineWriter() { flush(); }
    JsonLineWriter(const JsonLineWriter&) = delete;
    JsonLineWriter& operator=(const JsonLineWriter&) = delete;

    // Members of the current line's object, in the order they are called; the
    // first one opens the object.
    void field(std::string_view key, std::string_view text);
    void field(std::string_view key, bool value);
    template <typename Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>) void field(std::string_view key,
                                                                               Int value) {
        beginField(key);
        char digits[24];
        const auto done = std::to_chars(digits, digits + sizeof digits, value);
        buffer_.append(digits, done.ptr);
    }
    // A number as nlohmann::json's dump writes a double: the shortest digits
    // that read back as the same value, a ".0" after a whole number, the
    // exponent form outside 1e-5 .. 1e15; null when not finite. Never
    // depends on the locale.
    void field(std::string_view key, double value);
    // A member whose value is already JSON text.
    void rawField(std::string_view key, std::string_view json);

    // Closes the object and the line.
    void endLine();

    // Hands everything written so far to the stream and flushes it; false when
    // the stream reported an error.
    bool flush();

    // `text` as a JSON string literal, quotes included, appended to `out`.
    static void appendString(std::string& out, std::string_view text);
    // `value` in the form field(key, double) writes, appended to `out`.
    static void appendNumber(std::string& out, double value);

    static constexpr size_t kBlockBytes = 64 * 1024;

private:
    void beginField(std::string_view key);
    void writeBuffer();

    std::FILE* out_;
    std::string buffer_;
    bool lineOpen_ = false;
    bool failed_ = false;
};

} // namespace cadenzo::tools
