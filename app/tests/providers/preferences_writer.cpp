// Saves the preference store given on the command line over and over, alternating two large
// configurations, until it is killed.
#include "providers/preferences.h"

#include <QCoreApplication>

#include <string>
#include <vector>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    novarel::Preferences store(QString::fromLocal8Bit(argv[1]));
    if (!store.isInit()) return 3;
    for (std::uint64_t round = 0;; ++round) {
        // A large text makes the write long enough for kills to land inside it.
        const std::string filler(200000 + static_cast<std::size_t>(round % 7) * 1000, round % 2 ? 'a' : 'b');
        if (!store.setString("auth_data", filler)) return 4;
        if (!store.setString("round", std::to_string(round))) return 4;
    }
}
