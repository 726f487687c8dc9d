#include "Launcher.h"

#include <regex>

#include <QMessageBox>
#include <QPushButton>

#include "DatabaseChooser.h"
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
    DatabaseChooser chooser(shown(previous), parent);
    if (chooser.exec() != QDialog::Accepted || chooser.connection().empty()) {
        return std::nullopt;
    }
    return chooser.connection();
}

namespace {

// Why a PostgreSQL server could not be reached, in the operator's words; the
// client library's own message follows for whoever runs the server.
QString serverFailureText(const std::string& message)
{
    const QString said = QString::fromStdString(message).simplified();
    QString cause = QStringLiteral("le serveur PostgreSQL ne peut pas être joint.");
    std::smatch match;
    if (said.contains(QStringLiteral("Connection refused"))) {
        cause = QStringLiteral("aucun serveur PostgreSQL ne répond à cette adresse (connexion refusée) : est-il démarré, et le port est-il le bon ?");
    } else if (said.contains(QStringLiteral("timeout expired"))) {
        cause = QStringLiteral("le serveur PostgreSQL n'a pas répondu à temps.");
    } else if (said.contains(QStringLiteral("could not translate host name"))) {
        cause = QStringLiteral("le nom du serveur est inconnu.");
    } else if (said.contains(QStringLiteral("password authentication failed")) || said.contains(QStringLiteral("no password supplied"))) {
        cause = QStringLiteral("le serveur refuse cet utilisateur ou ce mot de passe.");
    } else if (std::regex_search(message, match, std::regex("database \"([^\"]*)\" does not exist"))) {
        cause = QStringLiteral("la base « %1 » n'existe pas sur ce serveur.").arg(QString::fromStdString(match[1]));
    } else if (said.contains(QStringLiteral("invalid")) || said.contains(QStringLiteral("missing"))) {
        cause = QStringLiteral("l'adresse n'est pas une URI PostgreSQL valable (postgresql://utilisateur@hôte:port/base).");
    }
    return QStringLiteral("%1\n(%2)").arg(cause, said);
}

} // namespace

QString openFailureText(const std::string& connection, const std::exception& error)
{
    // The store's causes for a file, in the operator's words; others as they read.
    QString cause = QString::fromStdString(error.what());
    const auto* dba = dynamic_cast<const DbaError*>(&error);
    if (dba && store::Store::isServerConnection(connection) && dba->context() == "connect to the PostgreSQL server") {
        cause = serverFailureText(dba->detail());
    } else if (dba && dba->kind() == DbaError::Kind::NotConnected) {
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
