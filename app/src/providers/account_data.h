#pragma once
// What sign-in and sign-out do with the account cells beyond the user and subscription:
// the notices loaded with the account, and every account cell emptied at sign-out.
namespace novarel {

struct AccountHooks;
namespace state {
class Container;
}

// Sets fetchNotices and clearAccountData of `hooks` to act on the cells of `cells`, which
// must outlive the hooks.
void fillAccountDataHooks(AccountHooks &hooks, state::Container &cells);

} // namespace novarel
