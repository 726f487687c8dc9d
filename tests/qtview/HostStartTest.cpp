// The desktop host around the control: starting on a database that exists or
// not, a failed start that offers a way out, rights that explain themselves.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "FirstUse.h"
#include "HostWindow.h"
#include "Launcher.h"
#include "Rights.h"
#include "Fixtures.h"
#include "Store.h"
#include "TestHost.h"
#include "shell/Ctr_Calvarine.h"
#include "shell/Variable.h"

namespace fs = std::filesystem;

namespace {

// The operator's answers to the dialogs of a failed start, given in advance.
class ScriptedLauncher : public Launcher {
public:
    using Launcher::Launcher;
    std::vector<QString> told;           // each failure as the operator read it
    std::deque<std::string> choices;     // databases to choose, in turn; none left: quit

protected:
    Choice askAfterFailure(const QString& text, QWidget*) override
    {
        told.push_back(text);
        return choices.empty() ? Choice::Quit : Choice::OpenAnother;
    }
    std::optional<std::string> chooseDatabase(QWidget*, const std::string&) override
    {
        std::string next = choices.front();
        choices.pop_front();
        return next;
    }
};

class HostStartTest : public ::testing::Test {
protected:
    HostStartTest() { qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path())); }
    ~HostStartTest() override { Variable::AideEnLigne.reset(); }

    fs::path root() const { return dir.path().toStdString(); }

    // The scenario fixture, with or without the current period's record.
    fs::path database(const std::string& name, bool withPeriod = true)
    {
        const fs::path file = root() / name;
        auto store = store::Store::create(file);
        std::ifstream fixture(CALVARINE_TEST_FIXTURES "/statements.jsonl");
        store::importJsonLines(*store, fixture, "statements.jsonl");
        store->write("DROITS", DatabaseRights::key("operateur", "CALVARINE"), "2");
        if (!withPeriod) {
            store->remove("PERIODESPAIE", "1");
        }
        return file;
    }

    Launcher::Options options(const std::string& user = "operateur")
    {
        Launcher::Options made;
        made.user = user;
        made.printTo = root() / "spool";
        made.makeHost = [](QtHostServices::Setup setup) { return std::make_unique<TestHost>(std::move(setup)); };
        return made;
    }

    static QString status(HostWindow& window)
    {
        const auto labels = window.statusBar()->findChildren<QLabel*>();
        return labels.isEmpty() ? QString() : labels.front()->text();
    }

    QTemporaryDir dir;
};

TEST_F(HostStartTest, AFailedInitSaysWhatIsMissingAndOpensAnotherDatabase)
{
    const auto broken = database("broken.db", false);
    const auto good = database("good.db");
    ScriptedLauncher launcher(options());
    launcher.choices.push_back(good.string());
    const auto window = launcher.start(broken.string());

    ASSERT_EQ(launcher.told.size(), 1u);
    const QString& told = launcher.told.front();
    EXPECT_TRUE(told.contains(QString::fromStdString(broken.string()))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("L'enregistrement « 1 » du fichier PERIODESPAIE est absent"))) << told.toStdString();

    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->control().Controls().get("Cbo_Entite").enabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calvarine – operateur – %1").arg(QString::fromStdString(good.string())));
    // Only the started window is left.
    EXPECT_EQ(QApplication::topLevelWidgets().count(window.get()), 1);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(other == window.get() || !dynamic_cast<HostWindow*>(other)) << "a dead window stayed";
    }
}

TEST_F(HostStartTest, AMissingDatabaseIsNamedAndNeverCreated)
{
    const fs::path missing = root() / "typo" / "calvarine.db";
    ScriptedLauncher launcher(options());
    // Two more mistakes, then the operator gives up.
    launcher.choices.push_back((root() / "other.db").string());
    std::ofstream(root() / "notes.txt") << "pas une base";
    launcher.choices.push_back((root() / "notes.txt").string());
    EXPECT_EQ(launcher.start(missing.string()), nullptr);

    ASSERT_EQ(launcher.told.size(), 3u);
    EXPECT_TRUE(launcher.told[0].contains(QStringLiteral("« %1 » ne peut pas être ouverte").arg(QString::fromStdString(missing.string()))));
    EXPECT_TRUE(launcher.told[0].contains(QStringLiteral("le dossier %1 n'existe pas").arg(QString::fromStdString((root() / "typo").string()))));
    EXPECT_TRUE(launcher.told[1].contains(QStringLiteral("le fichier n'existe pas")));
    EXPECT_FALSE(fs::exists(root() / "typo"));
    EXPECT_FALSE(fs::exists(root() / "other.db"));
    EXPECT_TRUE(launcher.told[2].contains(QStringLiteral("n'est pas une base de données Calvarine"))) << launcher.told[2].toStdString();
    EXPECT_EQ(launcher.lastFailure(), launcher.told[2]);
}

TEST_F(HostStartTest, TheStatusLineTellsWhoMayPrint)
{
    const auto file = database("rights.db");
    for (const auto& [user, expected] : {std::pair{"operateur", "oui"}, std::pair{"alice", "non"}}) {
        ScriptedLauncher launcher(options(user));
        const auto window = launcher.start(file.string());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->control().Controls().get("Cmd_Imprimer").visible(), std::string(expected) == "oui");
        EXPECT_EQ(status(*window), QStringLiteral("Droit d'impression : %1 – utilisateur %2").arg(expected, user));
        EXPECT_TRUE(window->windowTitle().contains(QString::fromStdString(user)));
        EXPECT_TRUE(window->statusBar()->isVisible());
        QCoreApplication::processEvents();
        window->grab().save(QStringLiteral(CALVARINE_TEST_OUTPUT "/window-%1.png").arg(QString::fromStdString(user)));
    }
}

TEST_F(HostStartTest, TheFirstUseDemoLetsItsMakerPrint)
{
    const fs::path file = demoDatabasePath();
    EXPECT_EQ(file, root() / "calvarine" / "demo.db");
    store::DemoOptions demo(40);
    demo.user = "zoe";
    makeDemoDatabase(file, demo);
    EXPECT_FALSE(fs::exists(file.string() + ".partial"));
    auto store = store::Store::connect(file.string());
    EXPECT_EQ(DatabaseRights(store, "zoe").LireDroit("CALVARINE")->Niveau(), 2);
    EXPECT_NE(DatabaseRights(store, "someone").LireDroit("CALVARINE")->Niveau(), 2);
}

TEST(LauncherTest, ShowsServerUrisWithoutTheirPassword)
{
    EXPECT_EQ(Launcher::shown("postgresql://calvarine:s3cret@db.example:5432/billing"), "postgresql://calvarine@db.example:5432/billing");
    EXPECT_EQ(Launcher::shown("postgres://u@h/db?password=s3cret&sslmode=require"), "postgres://u@h/db?sslmode=require");
    EXPECT_EQ(Launcher::shown("sqlite:/data/calvarine.db"), "/data/calvarine.db");
}

} // namespace
