#include "dashlanecsv/MailAddress.h"

#include <cctype>
#include <cstring>

namespace Ovelin {

namespace {

class MailboxParser {
public:
    explicit MailboxParser(std::string_view s) : s_(s) {}

    bool parse() {
        skipCfws();
        if (peek('<')) {
            if (!angleAddr())
                return false;
        } else {
            std::size_t start = pos_;
            if (!(addrSpec() && atEndAfterCfws())) {
                pos_ = start;
                if (!phrase())
                    return false;
                skipCfws();
                if (!angleAddr())
                    return false;
            }
        }
        return atEndAfterCfws();
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    bool peek(char c) const { return !atEnd() && s_[pos_] == c; }

    static bool isAtext(unsigned char c) {
        if (c >= 0x80)
            return true; // UTF-8 in atoms
        if (std::isalnum(c))
            return true;
        return c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
    }
    static bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool atEndAfterCfws() {
        skipCfws();
        return atEnd();
    }

    // White space and comments; false only for an unterminated comment.
    bool skipCfws() {
        for (;;) {
            while (!atEnd() && isWsp(s_[pos_]))
                ++pos_;
            if (!peek('('))
                return true;
            if (!comment())
                return false;
        }
    }

    bool comment() {
        int depth = 0;
        while (!atEnd()) {
            char c = s_[pos_++];
            if (c == '\\') {
                if (atEnd())
                    return false;
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0)
                    return true;
            }
        }
        failed_ = true;
        return false;
    }

    bool atom() {
        std::size_t start = pos_;
        while (!atEnd() && isAtext(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
        return pos_ > start;
    }

    bool dotAtom() {
        if (!atom())
            return false;
        while (peek('.')) {
            ++pos_;
            if (!atom())
                return false;
        }
        return true;
    }

    bool quotedString() {
        if (!peek('"'))
            return false;
        ++pos_;
        while (!atEnd()) {
            char c = s_[pos_++];
            if (c == '\\') {
                if (atEnd())
                    return false;
                ++pos_;
            } else if (c == '"') {
                return true;
            } else if (c == '\r' || c == '\n') {
                return false;
            }
        }
        return false;
    }

    bool domainLiteral() {
        if (!peek('['))
            return false;
        ++pos_;
        while (!atEnd()) {
            char c = s_[pos_++];
            if (c == ']')
                return true;
            if (c == '[' || c == '\\')
                return false;
        }
        return false;
    }

    bool addrSpec() {
        bool local = peek('"') ? quotedString() : dotAtom();
        if (!local || !peek('@'))
            return false;
        ++pos_;
        return peek('[') ? domainLiteral() : dotAtom();
    }

    bool angleAddr() {
        if (!peek('<'))
            return false;
        ++pos_;
        skipCfws();
        if (!addrSpec())
            return false;
        skipCfws();
        if (!peek('>'))
            return false;
        ++pos_;
        return true;
    }

    // One or more words (atoms, quoted strings; dots between words tolerated as in old mailers).
    bool phrase() {
        int words = 0;
        for (;;) {
            skipCfws();
            if (failed_)
                return false;
            std::size_t before = pos_;
            if (peek('"')) {
                if (!quotedString())
                    return false;
            } else if (!atom()) {
                if (words > 0 && peek('.')) {
                    ++pos_;
                    continue;
                }
                pos_ = before;
                return words > 0;
            }
            ++words;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace

bool isSingleMailbox(std::string_view text) {
    if (text.find('@') == std::string_view::npos)
        return false;
    return MailboxParser(text).parse();
}

} // namespace Ovelin
