#pragma once

#include <stdexcept>
#include <string>

#include "framework/JsonValue.h"

namespace Ovelin {

// A failure that ends an import (outside a per-item guard) or one item (inside it). The failure
// document shows what() as "message" and details() as "details".
class ImportFailure : public std::runtime_error {
public:
    explicit ImportFailure(const std::string& message) : std::runtime_error(message) {}
    // A description of the failure as JSON; the empty object unless a subclass knows more.
    virtual JsonValue details() const { return JsonValue::object(); }
};

// A failure raised with a bare text: its details are that text.
class TextFailure : public ImportFailure {
public:
    explicit TextFailure(const std::string& text) : ImportFailure(text) {}
    JsonValue details() const override { return JsonValue(std::string(what())); }
};

// The input file could not be opened: details {"Op":"open","Path":...,"Err":errno}.
class FileOpenFailure : public ImportFailure {
public:
    FileOpenFailure(const std::string& path, int err);
    JsonValue details() const override;
    const std::string& path() const { return path_; }
    int error() const { return err_; }

private:
    std::string path_;
    int err_;
};

// Reading the input failed after it was opened.
class ReadFailure : public ImportFailure {
public:
    ReadFailure(const std::string& path, int err);
};

// The input ended before anything (or before enough) was read.
class EndOfFileFailure : public ImportFailure {
public:
    EndOfFileFailure() : ImportFailure("EOF") {}
    explicit EndOfFileFailure(const std::string& message) : ImportFailure(message) {}
};

// The "message" and "details" of any exception, as the failure document shows them.
std::string failureMessage(const std::exception& e);
JsonValue failureDetails(const std::exception& e);

} // namespace Ovelin
