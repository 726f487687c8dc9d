// The desktop host around the control: starting on a database that exists or
// not, a failed start that offers a way out, rights that explain themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CommandProgressDatabase.h"
#include "DatabaseChooser.h"
#include "FirstUse.h"
#include "HelpViewer.h"
#include "HostWindow.h"
#include "PrintingMenu.h"
#include "ScreenView.h"
#include "Launcher.h"
#include "Rights.h"
#include "Fixtures.h"
#include "PrintingMenu.h"
#include "StatusText.h"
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

    // The last window's host is host.
    Launcher::Options options(const std::string& user = "operateur")
    {
        Launcher::Options made;
        made.user = user;
        made.printTo = root() / "spool";
        made.makeHost = [this](QtHostServices::Setup setup) {
            auto made = std::make_unique<TestHost>(std::move(setup));
            host = made.get();
            return made;
        };
        return made;
    }

    std::vector<std::string> filesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root() / folder, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static QString status(HostWindow& window)
    {
        const auto* rights = window.statusBar()->findChild<StatusText*>(QStringLiteral("DroitImpression"));
        return rights ? rights->fullText() : QString();
    }

    QTemporaryDir dir;
    TestHost* host = nullptr;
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

TEST_F(HostStartTest, AnotherDatabaseMayBeAServerUri)
{
    // Typed in the chooser: a file or a URI, blanks around it dropped; nothing typed opens nothing.
    DatabaseChooser chooser("/srv/calvarine/typo.db");
    EXPECT_EQ(chooser.connection(), "/srv/calvarine/typo.db");
    chooser.field()->clear();
    EXPECT_FALSE(chooser.openButton()->isEnabled());
    QTest::keyClicks(chooser.field(), " postgresql://calvarine@127.0.0.1:1/billing ");
    EXPECT_TRUE(chooser.openButton()->isEnabled());
    EXPECT_EQ(chooser.connection(), "postgresql://calvarine@127.0.0.1:1/billing");

    // Opened as --db opens it: a server that does not answer is said so, without the password.
    ScriptedLauncher launcher(options());
    launcher.choices.push_back("postgresql://calvarine:s3cret@127.0.0.1:1/billing");
    EXPECT_EQ(launcher.start((root() / "none.db").string()), nullptr);
    ASSERT_EQ(launcher.told.size(), 2u);
    const QString& told = launcher.told[1];
    EXPECT_TRUE(told.contains(QStringLiteral("« postgresql://calvarine@127.0.0.1:1/billing » ne peut pas être ouverte"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("aucun serveur PostgreSQL ne répond à cette adresse"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("s3cret")));
}

TEST_F(HostStartTest, TheStatusLineTellsWhoMayPrint)
{
    const auto file = database("rights.db");
    for (const auto& [user, expected] : {std::pair{"operateur", "oui"}, std::pair{"alice", "non"},
             std::pair{"utilisatrice.au.nom.bien.plus.long.que.la.ligne.d.etat@caisse-regionale.example", "non"}}) {
        ScriptedLauncher launcher(options(user));
        const auto window = launcher.start(file.string());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->control().Controls().get("Cmd_Imprimer").visible(), std::string(expected) == "oui");
        EXPECT_EQ(status(*window), QStringLiteral("Droit d'impression : %1 – utilisateur %2").arg(expected, user));
        // Reading the journal of re-issues follows the right to print.
        EXPECT_EQ(window->printing().journalAction()->isEnabled(), std::string(expected) == "oui");
        EXPECT_TRUE(window->windowTitle().contains(QString::fromStdString(user)));
        EXPECT_TRUE(window->statusBar()->isVisible());
        QCoreApplication::processEvents();
        // However long, the status line stays within the screen's width: the
        // last run on two lines, its start (the job number) whole, the rest
        // cut short, and its whole text in a tooltip.
        auto* paper = window->statusBar()->findChild<StatusText*>(QStringLiteral("StatutImpression"));
        ASSERT_NE(paper, nullptr);
        const QString printer = QStringLiteral("calvarine-pdf-du-deuxieme-etage-aile-ouest-bureau-des-archives-de-la-caisse");
        paper->setFullText(QStringLiteral("Travail n° 123456 : 1500 bordereaux envoyés à l'imprimante %1 (en attente), état inconnu : %1")
                               .arg(printer));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->width(), window->view().width());
        for (StatusText* part : window->statusBar()->findChildren<StatusText*>()) {
            EXPECT_LE(part->geometry().right(), window->statusBar()->contentsRect().right()) << part->fullText().toStdString();
            EXPECT_EQ(part->toolTip(), part->fullText());
            for (const QString& line : part->text().split(QLatin1Char('\n'))) {
                EXPECT_LE(part->fontMetrics().horizontalAdvance(line), part->contentsRect().width()) << line.toStdString();
            }
        }
        EXPECT_EQ(paper->text().count(QLatin1Char('\n')), 1) << paper->text().toStdString();
        EXPECT_TRUE(paper->text().startsWith(QStringLiteral("Travail n° 123456 : 1500 bordereaux"))) << paper->text().toStdString();
        EXPECT_TRUE(paper->text().endsWith(QStringLiteral("…"))) << paper->text().toStdString();
        EXPECT_GE(paper->height(), 2 * paper->fontMetrics().height());
        // The keyboard reaches the whole text through Fichier ▸ Dernier résultat….
        auto* last = window->findChild<QAction*>(QStringLiteral("DernierResultat"));
        ASSERT_NE(last, nullptr);
        last->trigger();
        ASSERT_EQ(host->boxes.size(), 1u);
        EXPECT_EQ(QString::fromStdString(host->boxes.back().text), paper->fullText());
        host->boxes.clear();
        window->grab().save(QStringLiteral(CALVARINE_TEST_OUTPUT "/window-%1.png").arg(QString::fromStdString(user)));
    }
}

// What the window gives the control: the server command that writes FUSION beside
// the database, the spool of paper runs, the help viewer on the same store, and
// an unloading that closes the window once Cmd_Sortir's handler has returned.
// The gestures themselves are played through the widgets by every scenario.
TEST_F(HostStartTest, TheWindowGivesTheControlItsOutputsItsHelpAndItsEnd)
{
    ScriptedLauncher launcher(options());
    const auto window = launcher.start(database("calvarine.db").string());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(host->boxes.empty()) << host->boxes.front().text;
    ScreenModel& screen = window->control().Controls();
    const auto reissue = [&](const char* output) {
        screen.moveFocus(&screen.get("Txt_Entite"));
        for (char c : std::string("001")) {
            screen.get("Txt_Entite").operatorKey(c);
        }
        for (const char* name : {"Opt_Prest", "Cmd_Tous", output, "Cmd_Imprimer"}) {
            screen.operatorClick(screen.get(name));
        }
    };
    reissue("Opt_Fichier");
    EXPECT_EQ(filesIn("FUSION").size(), 5u);
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes.back().title, "Message TRIVALDEN");
    // Each run's outcome replaces the last one's on the status line, the folder first.
    const QString fusion = QString::fromStdString((root() / "FUSION").string());
    EXPECT_TRUE(window->paperStatus().startsWith(QStringLiteral("Dossier FUSION %1 : 5 fichiers générés, de ").arg(fusion)))
        << window->paperStatus().toStdString();
    reissue("Opt_Papier");
    ASSERT_EQ(filesIn("spool").size(), 1u);
    EXPECT_EQ(filesIn("spool").front().rfind("Bordereaux_001P_", 0), 0u) << filesIn("spool").front();
    EXPECT_EQ(window->paperStatus(), QStringLiteral("Dossier %1 : 5 bordereaux enregistrés dans %2")
                                         .arg(QString::fromStdString((root() / "spool").string()), QString::fromStdString(filesIn("spool").front())));
    // While the next run is under way the last outcome is gone: a run that
    // then ends in nothing cannot leave the previous one standing.
    window->printing().previewAction()->setChecked(true);
    QString duringRun = QStringLiteral("no preview");
    answerDialog(QStringLiteral("ApercuAvantImpression"), [&](QDialog& preview) {
        duringRun = window->paperStatus();
        preview.reject();
    });
    reissue("Opt_Papier");
    EXPECT_EQ(duringRun, QString());
    EXPECT_TRUE(window->paperStatus().startsWith(QStringLiteral("Rien n'a été imprimé : impression annulée"))) << window->paperStatus().toStdString();
    window->printing().previewAction()->setChecked(false);
    host->boxes.clear();

    host->menuChoices.push_back("Mnu_Sommaire");
    screen.operatorMouseDown(screen.get("UserControl"), 2);
    ASSERT_EQ(host->menus.size(), 1u);
    EXPECT_EQ(host->menus.front(), (std::vector<std::string>{"Aide", "Aide_TRIVALDEN"}));
    auto help = std::dynamic_pointer_cast<help::HelpViewer>(Variable::AideEnLigne);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->window(), nullptr);
    EXPECT_TRUE(help->window()->isVisible());
    EXPECT_EQ(help->window()->windowTitle(), QStringLiteral("Aide – Calvarine"));
    EXPECT_TRUE(help->window()->toPlainText().contains(QStringLiteral("Organismes sélectionnés")));
    auto given = std::dynamic_pointer_cast<CommandProgressDatabase>(help->base());
    ASSERT_NE(given, nullptr);
    EXPECT_NE(given->database(), nullptr);

    screen.operatorClick(screen.get("Cmd_Sortir"));
    EXPECT_TRUE(window->isVisible()); // not inside the handler
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->control().W_Sortir);
    EXPECT_TRUE(window->control().terminated());
}

// The window's menus from the keyboard wherever the focus is, edit fields
// included, while the field keeps every key that types; the pop-up menu opened
// by a key stands under the focused control, not at the pointer.
TEST_F(HostStartTest, TheMenusAnswerTheKeyboardFromAnyField)
{
    ScriptedLauncher launcher(options());
    const auto window = launcher.start(database("calvarine.db").string());
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* entity = qobject_cast<QLineEdit*>(window->view().widget("Txt_Entite"));
    ASSERT_NE(entity, nullptr);
    entity->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), entity);

    QTest::keyClick(entity, Qt::Key_F, Qt::AltModifier);
    auto* opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(opened, nullptr) << "Alt+F opens Fichier from the entity's field";
    EXPECT_EQ(opened, &window->printing().menu());
    QTest::keyClick(opened, Qt::Key_Escape);
    QTest::keyClick(window->menuBar(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(entity->text(), QString()) << "Alt+F typed nothing";

    // The field's own keys are still its own: characters type.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    entity->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), entity);
    QTest::keyClicks(entity, "00");
    EXPECT_EQ(window->control().Controls().get("Txt_Entite").text(), "00");

    QCursor::setPos(window->mapToGlobal(QPoint(window->width() - 5, window->height() - 5)));
    host->menuChoices.push_back({});
    QTest::keyClick(entity, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(host->menus.size(), 1u) << "Shift+F10 opens the pop-up menu";
    EXPECT_EQ(host->menuPositions.back(), entity->mapToGlobal(QPoint(0, entity->height())));
    host->menuChoices.push_back({});
    QTest::keyClick(entity, Qt::Key_Menu);
    ASSERT_EQ(host->menus.size(), 2u) << "so does the Menu key";
    EXPECT_EQ(host->menuPositions.back(), entity->mapToGlobal(QPoint(0, entity->height())));
}

// Enter on "Imprimer", Enter on the box of files: the reset leaves the focus on
// the entity, in the widgets as in the model, and an Enter too many (held or
// not) searches there; a held Enter reaching "Sortir" presses nothing either.
TEST_F(HostStartTest, AnEnterTooManyAfterAReissueNeverClosesTheWindow)
{
    ScriptedLauncher launcher(options());
    const auto window = launcher.start(database("calvarine.db").string());
    ASSERT_NE(window, nullptr);
    host->closeByEnter = true;
    ScreenModel& screen = window->control().Controls();
    screen.moveFocus(&screen.get("Txt_Entite"));
    for (char c : std::string("001")) {
        screen.get("Txt_Entite").operatorKey(c);
    }
    for (const char* name : {"Opt_Prest", "Cmd_Tous", "Opt_Fichier"}) {
        screen.operatorClick(screen.get(name));
    }
    QWidget* print = window->view().widget("Cmd_Imprimer");
    print->setFocus(Qt::TabFocusReason);
    QTest::keyClick(print, Qt::Key_Return);
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(screen.get("Txt_Entite").text(), "");

    EXPECT_EQ(screen.focus(), &screen.get("Cbo_Entite"));
    ASSERT_NE(window->focusWidget(), nullptr);
    EXPECT_EQ(window->view().controlOf(window->focusWidget()), &screen.get("Cbo_Entite"));
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(window->focusWidget(), &held);
    QTest::keyClick(window->view().widget("Cbo_Entite"), Qt::Key_Return);
    QApplication::sendEvent(window->view().widget("Cmd_Sortir"), &held);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->control().W_Sortir);
}

TEST_F(HostStartTest, ClosingTheWindowTerminatesTheControlWithoutSortir)
{
    ScriptedLauncher launcher(options());
    const auto window = launcher.start(database("calvarine.db").string());
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_TRUE(window->control().terminated());
    EXPECT_FALSE(window->control().W_Sortir);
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

} // namespace
