#pragma once

namespace zz {

class UnCopyable {
protected:
    UnCopyable() = default;
    ~UnCopyable() = default;

public:
    UnCopyable(const UnCopyable&) = delete;
    UnCopyable& operator=(const UnCopyable&) = delete;
};

} // namespace zz
