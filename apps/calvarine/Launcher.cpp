#include "Launcher.h"

#include <regex>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "Store.h"

Launcher::Launcher(Options options)
    : m_options(std::move(options))
{
}

Launcher::~Launcher() = default;

std::string Launcher::shown(const std::string& connection)
{
    if (!store::Store::isServerConnection(connection)) {
        return connection.starts_with("sqlite:") ? connection.substr(7) : connection;
    }
    // postgresql://user:secret@host/db?password=secret: no secret on screen.
    std::string text = std::regex_replace(connection, std::regex("^(postgres(ql)?://[^:/@?]*):[^@/?]*@"), "$1@");
    return std::regex_replace(text, std::regex("([?&])password=[^&]*&?"), "$1");
}

std::unique_ptr<HostWindow> Launcher::start(std::string connection)
{
    for (;;) {
        std::shared_ptr<store::Store> database;
        try {
            database = open(connection);
        } catch (const std::exception& error) {
            if (!another(openFailureText(connection, error), nullptr, connection)) {
                return nullptr;
            }
            continue;
        }
        auto window = std::make_unique<HostWindow>(database, HostWindow::Options{m_options.user, m_options.printTo, shown(connection)},
            m_options.makeHost);
        window->show();
        if (window->start()) {
            return window;
        }
        const QString text = QStringLiteral("L'écran ne peut pas démarrer sur la base de données « %1 » :\n%2")
                                 .arg(QString::fromStdString(shown(connection)), window->startFailure());
        // The window cannot be started again: it goes, whatever comes next.
        window->hide();
        const bool again = another(text, nullptr, connection);
        window.reset();
        if (!again) {
            return nullptr;
        }
    }
}

bool Launcher::another(const QString& text, QWidget* parent, std::string& connection)
{
    m_lastFailure = text;
    for (;;) {
        if (askAfterFailure(text, parent) == Choice::Quit) {
            return false;
        }
        if (auto chosen = chooseDatabase(parent, connection)) {
            connection = std::move(*chosen);
            return true;
        }
    }
}

std::shared_ptr<store::Store> Launcher::open(const std::string& connection)
{
    return store::Store::connect(connection);
}

Launcher::Choice Launcher::askAfterFailure(const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Calvarine"), text, QMessageBox::NoButton, parent);
    QPushButton* other = box.addButton(QStringLiteral("Ouvrir une autre base…"), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(QStringLiteral("Quitter"), QMessageBox::RejectRole);
    box.setDefaultButton(other);
    box.setEscapeButton(quit);
    box.exec();
    return box.clickedButton() == other ? Choice::OpenAnother : Choice::Quit;
}

std::optional<std::string> Launcher::chooseDatabase(QWidget* parent, const std::string& previous)
{
    std::string folder;
    if (!store::Store::isServerConnection(previous)) {
        folder = std::filesystem::path(shown(previous)).parent_path().string();
    }
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Ouvrir une base de données"),
        QString::fromStdString(folder), QStringLiteral("Bases de données (*.db *.sqlite);;Tous les fichiers (*)"));
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.toStdString();
}

QString openFailureText(const std::string& connection, const std::exception& error)
{
    // The store's causes for a file, in the operator's words; others as they read.
    QString cause = QString::fromStdString(error.what());
    if (const auto* dba = dynamic_cast<const DbaError*>(&error); dba && dba->kind() == DbaError::Kind::NotConnected) {
        const std::string& detail = dba->detail();
        cause = QString::fromStdString(detail);
        if (detail == "no such database file") {
            cause = QStringLiteral("le fichier n'existe pas.");
        } else if (detail.starts_with("no such folder ")) {
            cause = QStringLiteral("le dossier %1 n'existe pas.").arg(QString::fromStdString(detail.substr(15)));
        } else if (detail == "a folder, not a database file") {
            cause = QStringLiteral("c'est un dossier, pas un fichier de base de données.");
        } else if (detail.starts_with("read-only")) {
            cause = QStringLiteral("le fichier est en lecture seule (%1).").arg(QString::fromStdString(detail));
        } else if (detail.starts_with("an empty file") || detail.find("not a database") != std::string::npos) {
            cause = QStringLiteral("ce fichier n'est pas une base de données Calvarine.");
        }
    }
    return QStringLiteral("La base de données « %1 » ne peut pas être ouverte :\n%2")
        .arg(QString::fromStdString(Launcher::shown(connection)), cause);
}
