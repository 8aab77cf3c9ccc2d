#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Novarel"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Novarel"));
    window.resize(680, 580);
    window.setMinimumSize(380, 400);
    auto *layout = new QVBoxLayout(&window);
    auto *name = new QLabel(QStringLiteral("Novarel"), &window);
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setPointSize(28);
    name->setFont(font);
    layout->addWidget(name);
    window.show();
    return QApplication::exec();
}
