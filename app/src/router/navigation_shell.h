#pragma once
// What the shell screen needs of the router: the current branch and the branch switch.
namespace novarel {

class NavigationShell {
public:
    virtual ~NavigationShell() = default;
    virtual int currentIndex() const = 0;
    // Shows the branch as it was left; with initialLocation it returns to its first page.
    virtual void goBranch(int index, bool initialLocation) = 0;
};

} // namespace novarel
