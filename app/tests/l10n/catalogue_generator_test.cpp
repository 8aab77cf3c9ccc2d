/*
 * Runs the catalogue generator as a separate process on small catalogues and checks its exit code,
 * its error output and the files it writes. The fixture writes the JSON into a temporary folder,
 * starts the program with that file and an output folder, and reads results back from there. A
 * good catalogue must end with 0 and the expected C++ declarations; a faulty one must end with 1
 * and name the reason on standard error.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace novarel {
namespace {

struct GeneratorRun {
    // Stays -1 for a run that did not end normally, so a crash matches neither the expected 0 nor
    // the expected 1.
    int exitCode = -1;
    QString errors;
};

class CatalogueGeneratorTest : public ::testing::Test {
protected:
    GeneratorRun generate(const QByteArray& catalogue) {
        // The same file is truncated and rewritten on each call, so one test can try many
        // catalogues in turn.
        QFile file(dir.filePath(QStringLiteral("messages.json")));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a result.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(catalogue);
        file.close();
        QProcess process;
        process.start(QStringLiteral(NOVAREL_CATALOGUE_GENERATOR),
                      {file.fileName(), dir.filePath(QStringLiteral("out"))});
        EXPECT_TRUE(process.waitForFinished(10000));
        return GeneratorRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardError())};
    }

    // A file that cannot be opened reads as empty text, so the contains checks on it fail instead
    // of stopping the test.
    QString generated(const QString& name) {
        QFile file(dir.filePath(QStringLiteral("out/") + name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // gtest builds a new fixture for each test, so each test gets its own folder, removed with the
    // fixture.
    QTemporaryDir dir;
};

TEST_F(CatalogueGeneratorTest, WritesAccessorsWithTheirParametersAndSafeNames) {
    const GeneratorRun run = generate(R"([
        {"key": "auto", "en": "Auto", "zh_CN": "自动"},
        {"key": "daysAgo", "args": [["count", "int"]],
         "en": {"one": "1 day ago", "other": "{count} days ago"}, "zh_CN": "{count} 天前"},
        {"key": "emptyTip", "args": [["label", "text"]], "en": "{label} cannot be empty", "zh_CN": "{label}不能为空"}
    ])");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString accessors = generated(QStringLiteral("l10n/app_localizations_accessors.inc"));
    // auto is a C++ keyword, so the accessor gets a trailing underscore, while the catalogue entry
    // checked last still maps the plain key "auto" to it. The argument type "int" becomes qint64
    // and "text" becomes const QString&.
    EXPECT_TRUE(accessors.contains(QStringLiteral("QString auto_() const;")));
    EXPECT_TRUE(accessors.contains(QStringLiteral("QString daysAgo(qint64 count) const;")));
    EXPECT_TRUE(accessors.contains(QStringLiteral("QString emptyTip(const QString& label) const;")));
    EXPECT_TRUE(generated(QStringLiteral("message_catalogue.cpp")).contains(QStringLiteral("{u\"auto\", &AppLocalizations::auto_}")));
}

TEST_F(CatalogueGeneratorTest, RejectsFaultyCatalogues) {
    // Each catalogue is paired with a piece of the error it must cause. Keys must rise strictly,
    // so a repeated key is reported as an order error. "auto" and "auto_" are different keys in
    // the right order, but both would need the accessor auto_, hence the clash. Plural forms need
    // an integer first argument to choose by.
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"key": "b", "en": "B", "zh_CN": "乙"}, {"key": "a", "en": "A", "zh_CN": "甲"}])", "ascending order"},
        {R"([{"key": "a", "en": "A", "zh_CN": "甲"}, {"key": "a", "en": "A", "zh_CN": "甲"}])", "ascending order"},
        {R"([{"key": "auto", "en": "A", "zh_CN": "甲"}, {"key": "auto_", "en": "A", "zh_CN": "甲"}])", "clashes"},
        {R"([{"key": "a", "en": "A"}])", "missing text zh_CN"},
        {R"([{"key": "a", "en": "A", "zh_CN": ""}])", "empty text"},
        {R"([{"key": "a", "en": "No {label}", "zh_CN": "无"}])", "unknown argument"},
        {R"([{"key": "a", "args": [["label", "text"]], "en": "No {label}", "zh_CN": "无"}])", "leaves out an argument"},
        {R"([{"key": "a", "args": [["label", "text"]], "en": "No {label", "zh_CN": "无{label}"}])", "unclosed"},
        {R"([{"key": "a", "en": "A}", "zh_CN": "甲"}])", "stray"},
        {R"([{"key": "a", "args": [["label", "text"]], "en": {"one": "1", "other": "{label}"}, "zh_CN": "{label}"}])",
         "integer first argument"},
        {R"([{"key": "a", "args": [["n", "float"]], "en": "{n}", "zh_CN": "{n}"}])", "text or int"},
        {R"([{"key": "a-b", "en": "A", "zh_CN": "甲"}])", "not an identifier"},
        {R"([{"key": "a", "en": "A", "zh_CN": "甲", "zh_TW": "甲"}])", "unknown field"},
        {R"({"a": "A"})", "list of entries"},
    };
    for (const auto& [catalogue, reason] : cases) {
        const GeneratorRun run = generate(catalogue);
        EXPECT_EQ(run.exitCode, 1) << catalogue;
        // The reason is checked as well as the code, so that a catalogue rejected for some other
        // fault does not pass.
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(reason))) << catalogue << " -> " << run.errors.toStdString();
    }
}

}  // namespace
}  // namespace novarel
