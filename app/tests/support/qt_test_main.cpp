#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Two leaks the leak checker reports inside Qt and fontconfig, suppressed for the Qt test
// programs only (every other leak is still reported). In both, the block is allocated and its
// last reference lost inside the library, under plain calls of ours (grabbing the scroll
// gesture, a layout's size hint):
// - QScroller::grabGesture allocates a gesture recognizer per target; when the target goes,
//   QScroller unregisters it and Qt's gesture manager drops it unless a gesture was ever
//   created for it (a program that grabs and deletes one plain QWidget leaks it the same way).
// - fontconfig keeps the elements of a pattern behind an offset, not a pointer, so the
//   elements of the patterns Qt caches for font fallback look unreferenced.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:QScroller::grabGesture\n"
           "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the last test left posted (the resumption of a wait whose completion ended with
    // the test's window, a deferred deletion) runs now, as the app's loop would have run it:
    // otherwise its coroutine frames stay suspended when the program ends and the leak
    // checker of the sanitizer build reports them. A few passes: a resumed frame may post
    // the next resumption.
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
