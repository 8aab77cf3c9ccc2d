#pragma once
// What the shell screen needs of the router: the current branch and the branch switch.
#include <QCoroTask>

namespace novarel {

class NavigationShell {
public:
    virtual ~NavigationShell() = default;
    virtual int currentIndex() const = 0;
    // Shows the branch as it was left; with initialLocation it returns to its first page.
    virtual void goBranch(int index, bool initialLocation) = 0;
};

// A page or screen that decides itself what a back request does. Answering true lets the
// page be removed (when it still is the top page and can be removed).
class BackHandler {
public:
    virtual ~BackHandler() = default;
    virtual QCoro::Task<bool> onBackRequest() = 0;
};

} // namespace novarel
