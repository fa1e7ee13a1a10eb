#pragma once

#include <string>
#include <string_view>

namespace Ovelin {

// Keeps credentials and server-side identifiers out of traces and log lines about HTTP traffic.
class HttpRedaction {
public:
    // Header names (compared without case and white space) whose lines never reach a trace or log.
    static bool isRedactedHeaderName(std::string_view name);

    // Removes the string values of secret-bearing JSON members: a member after another goes with its
    // leading comma, a first member with the comma after it. Escaped quotes inside a value do not end it,
    // and a value left open at the end of the text is removed to the end.
    static void scrubJsonSecrets(std::string& text);

    // Replaces the values of secret-bearing form or query parameters (refresh_token=, code=, password=,
    // ...) by "<redacted>".
    static void scrubFormSecrets(std::string& text);

    // Tidies what scrubbing leaves behind: ",}" to "}", ",]" to "]", "{," to "{" (white space allowed
    // between the two).
    static void tidyJson(std::string& text);

    // Every byte outside space..tilde, tab, line feed and carriage return becomes '.'.
    static std::string toPrintable(std::string_view text);

    // A header block (one or more lines): drops each line of a redacted header. Returns false when no
    // line is left.
    static bool removeRedactedHeaderLines(std::string& block);

    // JSON and form scrubbing plus tidying, for bodies shown in log lines.
    static std::string redactBody(std::string text);
};

} // namespace Ovelin
