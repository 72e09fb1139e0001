// Test helper: writes the binary form of a text X file, so that each test
// file exists in both encodings. Independent of the reader's own tokenizer.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xfile_test {

enum class NumberStyle {
    Lists,        // runs of numbers as integer and float lists, separators dropped (as exporters write)
    SingleTokens  // each integer its own token, separators kept (floats still need lists)
};

// Walks the text once and appends tokens to out_. Numbers wait in pending_ so that a run becomes
// one list, and every other token calls flush() before it is written, which keeps the output in
// the order of the text.
class BinaryXFileWriter {
public:
    // A floatBits of 64 selects doubles; any other value is written as 32-bit floats, in the
    // header and in the lists alike.
    BinaryXFileWriter(NumberStyle style, int floatBits) : style_(style), floatBits_(floatBits) {}

    std::string convert(std::string_view text) {
        // The binary header is 16 characters long, 12 fixed ones and 4 for the float size, and
        // replaces the text's own header of the same length, which the scan skips by starting at
        // 16.
        out_ = "xof 0303bin " + std::string(floatBits_ == 64 ? "0064" : "0032");
        std::size_t i = 16;
        // Depth is counted only inside a template, from 0 at its keyword to 1 at the opening brace
        // and back to 0 at the matching one, where the template ends.
        int templateDepth = 0;
        bool inTemplate = false;
        while (i < text.size()) {
            char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
                while (i < text.size() && text[i] != '\n') ++i;
                // Neither comments nor white space flush, so a run of numbers continues across
                // them.
                continue;
            }
            if (c == '{' || c == '}') {
                flush();
                word(c == '{' ? 10 : 11);
                if (inTemplate) {
                    templateDepth += c == '{' ? 1 : -1;
                    if (templateDepth == 0) inTemplate = false;
                }
                ++i;
                continue;
            }
            if (c == ',' || c == ';') {
                // In Lists style a separator outside a template vanishes without a flush, so
                // "1;2;3;" becomes one list of three. In SingleTokens style the flush closes the
                // run, so each float ends up in a list of its own followed by its separator.
                if (style_ == NumberStyle::SingleTokens || inTemplate) {
                    flush();
                    word(c == ',' ? 19 : 20);
                }
                ++i;
                continue;
            }
            if (c == '[' || c == ']' || c == '.') {
                flush();
                word(c == '[' ? 14 : c == ']' ? 15 : 18);
                ++i;
                continue;
            }
            if (c == '"') {
                flush();
                std::size_t end = text.find('"', i + 1);
                std::string_view s = text.substr(i + 1, end - i - 1);
                word(2);
                dword(static_cast<std::uint32_t>(s.size()));
                out_ += s;
                // Written as four bytes, unlike the two-byte separator tokens elsewhere.
                dword(20);  // the string's own terminator
                i = end + 1;
                while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
                // The terminator is already written, so the semicolon after the string is
                // swallowed here; otherwise SingleTokens style would emit it a second time.
                if (i < text.size() && text[i] == ';') ++i;
                continue;
            }
            if (c == '<') {
                flush();
                std::size_t end = text.find('>', i);
                guid(text.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
                std::size_t end = i;
                bool isFloat = false;
                // Signs and exponent letters belong to the scan, so "1e-5" stays one number. A
                // point or an exponent makes it a float: "1.0" is one, "3" is not.
                while (end < text.size() &&
                       (std::isdigit(static_cast<unsigned char>(text[end])) || std::strchr("+-.eE", text[end]))) {
                    if (std::strchr(".eE", text[end])) isFloat = true;
                    ++end;
                }
                std::string number(text.substr(i, end - i));
                // Numbers in a template, such as array sizes, are written at once as single tokens
                // in either style. Nothing can be pending here, because the template keyword
                // flushed and nothing inside queues.
                if (inTemplate) {
                    word(3);
                    dword(static_cast<std::uint32_t>(std::stoul(number)));
                } else if (isFloat) {
                    number_(true, std::stod(number), 0);
                } else {
                    // Negative integers wrap to their two's complement bits: -1 becomes
                    // 0xFFFFFFFF.
                    number_(false, 0, static_cast<std::uint32_t>(std::stol(number)));
                }
                i = end;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            std::string name(text.substr(i, end - i));
            flush();
            // The order is part of the encoding: keywordId() returns 40 plus the position, so WORD
            // is 40 and array is 52.
            static const char* const keywords[] = {"WORD",   "DWORD", "FLOAT",  "DOUBLE",  "CHAR",    "UCHAR", "SWORD",
                                                   "SDWORD", "void",  "STRING", "unicode", "cstring", "array"};
            if (name == "template") {
                word(31);
                inTemplate = true;
            } else if (inTemplate && keywordId(keywords, name) != 0) {
                word(keywordId(keywords, name));
            } else {
                // Outside a template even a word from the keyword list is written as a name, with
                // its length in front and no terminator.
                word(1);
                dword(static_cast<std::uint32_t>(name.size()));
                out_ += name;
            }
            i = end;
        }
        // Writes a run of numbers that reaches the end of the text.
        flush();
        return out_;
    }

private:
    template <std::size_t N>
    static std::uint16_t keywordId(const char* const (&keywords)[N], const std::string& name) {
        for (std::size_t k = 0; k < N; ++k)
            if (name == keywords[k]) return static_cast<std::uint16_t>(40 + k);
        // Zero means no match and cannot be mistaken for a keyword, whose values start at 40.
        return 0;
    }

    void number_(bool isFloat, double f, std::uint32_t n) {
        if (style_ == NumberStyle::SingleTokens && !isFloat) {
            flush();
            word(3);
            dword(n);
            return;
        }
        // A list holds one kind of number, so a change of kind starts a new one: "3; 1.0; 2.0;"
        // gives an integer list of one and a float list of two.
        if (!pending_.empty() && pendingFloat_ != isFloat) flush();
        pendingFloat_ = isFloat;
        // A double holds every 32-bit integer exactly, so one vector serves both kinds.
        pending_.push_back(isFloat ? f : static_cast<double>(n));
    }

    void flush() {
        if (pending_.empty()) return;
        word(pendingFloat_ ? 7 : 6);
        dword(static_cast<std::uint32_t>(pending_.size()));
        for (double v : pending_) {
            if (!pendingFloat_) {
                dword(static_cast<std::uint32_t>(v));
            } else if (floatBits_ == 64) {
                std::uint64_t bits;
                std::memcpy(&bits, &v, 8);
                // Low half first, matching the low-byte-first order of dword().
                dword(static_cast<std::uint32_t>(bits));
                dword(static_cast<std::uint32_t>(bits >> 32));
            } else {
                float f = static_cast<float>(v);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                dword(bits);
            }
        }
        pending_.clear();
    }

    void guid(std::string_view text) {
        word(5);
        std::string hex;
        for (char c : text)
            if (c != '-') hex += c;
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
            out_ += static_cast<char>(std::stoul(hex.substr(k, 2), nullptr, 16));
    }

    void word(std::uint16_t v) {
        out_ += static_cast<char>(v & 0xFF);
        out_ += static_cast<char>(v >> 8);
    }
    void dword(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out_ += static_cast<char>((v >> (8 * k)) & 0xFF);
    }

    NumberStyle style_;
    int floatBits_;
    std::string out_;
    std::vector<double> pending_;
    // Tells the kind of everything in pending_, and means nothing while that is empty.
    bool pendingFloat_ = false;
};

inline std::string toBinary(std::string_view text, NumberStyle style = NumberStyle::Lists, int floatBits = 32) {
    return BinaryXFileWriter(style, floatBits).convert(text);
}

}  // namespace xfile_test
