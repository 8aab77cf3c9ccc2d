#pragma once
// How the app's tab bars read to assistive technology: a list of page tabs, the current one
// selected, and focused only while the bar itself has the keyboard. The toolkit's own reading
// calls the current tab focused at all times, so a screen reader kept hearing the tab after
// the keyboard had gone on.
namespace novarel {

// Makes every QTabBar of the app read so; call once before the first bar is read.
void installTabBarReading();

} // namespace novarel
