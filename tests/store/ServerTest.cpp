// What only a shared server has: notifications that keep the cache of small
// files exact, and server commands run by workers in the session that asked,
// through the queue, leases included.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CommandParts.h"
#include "PgConnection.h"
#include "PgSchema.h"
#include "StoreTestSupport.h"
#include "ThrowsDbaError.h"
#include "Worker.h"

namespace store::testing {
namespace {

using namespace std::chrono_literals;

class StoreOnServer : public StoreTest {
protected:
    // A workstation: its own connection and session.
    std::shared_ptr<Store> workstation(const std::string& session)
    {
        auto store = m_database.connect();
        store->setClient(std::make_shared<DbaClient>("OPERATEUR", session));
        return store;
    }
    static void execute(Store& store, const std::string& command)
    {
        std::int32_t status = 0;
        store.Execute("P\xFE" + command, "", status);
    }
    // The command run by a client in the background, as a workstation waits on it.
    static std::future<void> executeLater(Store& store, const std::string& command)
    {
        return std::async(std::launch::async, [&store, command] { execute(store, command); });
    }
    // A worker in a process of its own that takes the next command (within
    // ten seconds) and runs it; what becomes of the process is the command's.
    // Forked while this process has no other thread: a thread holding an
    // allocator lock at the fork would leave the child waiting on it for ever.
    pid_t forkedWorker(const std::string& name, const std::string& command, ServerCommand run)
    {
        const pid_t child = fork();
        if (child == 0) {
            auto worker = m_database.connect();
            worker->registerCommand(command, std::move(run));
            for (int tries = 0; tries < 1000 && !Worker(*worker).runQueuedCommand(name, 1s); ++tries) {
                std::this_thread::sleep_for(10ms);
            }
            _exit(4);
        }
        return child;
    }
};

TEST_P(StoreOnServer, RecordsKeepEveryByteAndTheCacheFollowsOtherConnections)
{
    const std::string odd = std::string("É\xFE\xFD\xFC\xFF\x80\x01") + std::string(1, '\0') + "fin";
    db().write("ORGPRISECHARGE", "010", odd);
    auto other = m_database.connect();
    EXPECT_EQ(other->read("ORGPRISECHARGE", "010"), odd); // loads the file into the cache
    EXPECT_EQ(other->read("ORGPRISECHARGE", "011"), std::nullopt);

    db().write("ORGPRISECHARGE", "011", "NOUVELLE");
    EXPECT_TRUE(eventually([&] { return other->read("ORGPRISECHARGE", "011") == "NOUVELLE"; }));
    db().remove("ORGPRISECHARGE", "010");
    EXPECT_TRUE(eventually([&] { return other->read("ORGPRISECHARGE", "010") == std::nullopt; }));
    // Its own writes are seen at once, and a rolled back write never.
    other->write("ORGPRISECHARGE", "012", "A");
    EXPECT_EQ(other->read("ORGPRISECHARGE", "012"), "A");
    EXPECT_THROW(other->transaction([&] {
        other->write("ORGPRISECHARGE", "012", "B");
        EXPECT_EQ(other->read("ORGPRISECHARGE", "012"), "B");
        throw std::runtime_error("abandon");
    }),
        std::runtime_error);
    EXPECT_EQ(other->read("ORGPRISECHARGE", "012"), "A");
    auto file = other->OpenFile("ORGPRISECHARGE");
    EXPECT_EQ(file->ReadItem("011")->text(), "NOUVELLE");
    EXPECT_THAT([&] { file->ReadItem("010"); }, ThrowsDbaError(DbaError::Kind::NoRecord));
}

// A connection cut without the client knowing (the server restarted, a network
// cut): the notifications sent meanwhile are lost, so the cache is emptied as
// the connection is made again, never read as if nothing had changed.
TEST_P(StoreOnServer, TheCacheIsDroppedWhenItsConnectionWasCut)
{
    db().write("ORGPRISECHARGE", "010", "AVANT");
    const auto name = randomName("cached");
    auto cached = Store::connect(m_database.connection() + "&application_name=" + name);
    EXPECT_EQ(cached->read("ORGPRISECHARGE", "010"), "AVANT"); // the file is now in its cache
    ASSERT_EQ(cutConnections(serverUrl(), name), 1);
    db().write("ORGPRISECHARGE", "010", "APRES"); // notified to nobody there
    // As soon as the end of the connection reaches the client.
    EXPECT_TRUE(eventually([&] { return cached->read("ORGPRISECHARGE", "010") == "APRES"; }));
    EXPECT_EQ(Worker(*cached).reconnections(), 1u);
}

// TEMPO keeps no records of sessions that ended (closed, killed, cut off): on a
// server each connection holds its session, and the next command of any
// workstation sweeps the records of sessions nobody holds, whatever their host.
TEST_P(StoreOnServer, TempoRecordsOfSessionsNoConnectionHoldsAreSwept)
{
    auto alive = workstation("poste-vivant");
    alive->registerCommand("RIEN", [](CommandContext&) {});
    serveOwnCommands(*alive);
    alive->write("TEMPO", "REQUETEBORDEXCEL", "vivant");
    db().write("TEMPO", "REQUETEBORDEXCEL", "ouvert");
    // Two workstations on one named session: one closing does not end it.
    auto twin = workstation("poste-double");
    twin->write("TEMPO", "REQUETEBORDEXCEL", "double");
    {
        auto closing = workstation("poste-double");
    }
    workstation("poste-ferme")->write("TEMPO", "REQUETEBORDEXCEL", "ferme");
    const auto name = randomName("cut");
    {
        auto cut = Store::connect(m_database.connection() + "&application_name=" + name);
        cut->setClient(std::make_shared<DbaClient>("OPERATEUR", "poste-coupe"));
        cut->write("TEMPO", "REQUETEBORDEXCEL", "coupe");
        ASSERT_EQ(cutConnections(serverUrl(), name), 1);
    }
    // A process that ended without closing anything.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto dying = m_database.connect();
        dying->write("TEMPO", "REQUETEBORDEXCEL", "tue");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto records = [&] {
        std::vector<std::string> texts;
        db().forEachStored("TEMPO", [&](std::string_view, std::string_view record) { texts.emplace_back(record); });
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    ASSERT_EQ(records().size(), 6u);
    // Closed connections end on the server a moment after the client lets go.
    const std::vector<std::string> left{"double", "ouvert", "vivant"};
    EXPECT_TRUE(eventually([&] {
        execute(*alive, "RIEN");
        return records() == left;
    })) << ::testing::PrintToString(records());
}

// A connection whose transactions are read-only (a role so set, or a standby
// server) reads everything, and a write says plainly why it cannot be done.
TEST_P(StoreOnServer, AReadOnlyConnectionReadsAndItsWritesSaySo)
{
    db().write("ORGPRISECHARGE", "010", "CPAM");
    // The server options come last in the URI: the setting joins them.
    auto reader = Store::connect(m_database.connection() + "%20-cdefault_transaction_read_only%3Don");
    EXPECT_EQ(reader->read("ORGPRISECHARGE", "010"), "CPAM");
    EXPECT_EQ(reader->select("SSELECT ORGPRISECHARGE").text(), "010");
    EXPECT_THAT([&] { reader->write("ORGPRISECHARGE", "011", "MSA"); },
        ThrowsDbaError(DbaError::Kind::Storage, "the database is read-only: it can be read, not changed"));
    EXPECT_EQ(db().read("ORGPRISECHARGE", "011"), std::nullopt);
}

TEST_P(StoreOnServer, AWorkerRunsTheCommandInTheSessionOfTheRequest)
{
    auto worker = m_database.connect();
    worker->registerCommand("COPIE", [](CommandContext& context) {
        const auto asked = context.store.read("TEMPO", "REQUETEBORDEXCEL").value_or("?");
        context.store.write("TEMPO", "BORDCAISSEEXCEL", asked + "/" + context.arguments.at(0) + "/" + context.client->session());
    });
    worker->registerCommand("PANNE", [](CommandContext& context) {
        context.store.write("TEMPO", "BORDCAISSEEXCEL", "partiel");
        throw std::runtime_error("imprimante en feu");
    });
    auto clients = std::vector{workstation("poste-1"), workstation("poste-2")};
    std::vector<std::future<void>> runs;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i]->write("TEMPO", "REQUETEBORDEXCEL", "demande" + std::to_string(i));
        runs.push_back(executeLater(*clients[i], "COPIE " + std::to_string(i)));
    }
    int ran = 0;
    EXPECT_TRUE(eventually([&] {
        ran += Worker(*worker).runQueuedCommand("test") ? 1 : 0;
        return ran == 2;
    }));
    for (auto& run : runs) {
        run.get();
    }
    EXPECT_EQ(clients[0]->read("TEMPO", "BORDCAISSEEXCEL"), "demande0/0/poste-1");
    EXPECT_EQ(clients[1]->read("TEMPO", "BORDCAISSEEXCEL"), "demande1/1/poste-2");

    // A failing command fails Execute with its message and leaves none of its records.
    clients[0]->remove("TEMPO", "BORDCAISSEEXCEL");
    auto failing = executeLater(*clients[0], "PANNE");
    EXPECT_TRUE(eventually([&] { return Worker(*worker).runQueuedCommand("test"); }));
    EXPECT_THAT([&] { failing.get(); }, ThrowsDbaError(DbaError::Kind::CommandFailed, "imprimante en feu"));
    EXPECT_EQ(clients[0]->read("TEMPO", "BORDCAISSEEXCEL"), std::nullopt);
}

TEST_P(StoreOnServer, ExecuteGivesUpClearlyWhenNoWorkerAnswers)
{
    db().setCommandTimeout(200ms);
    EXPECT_THAT([&] { execute(db(), "ARCHIVEBORDCAISSEEXCEL 202610 001 P"); },
        ThrowsDbaError(DbaError::Kind::CommandFailed, "no worker is running"));
    // The command was withdrawn: a worker that comes later does not run it.
    auto worker = m_database.connect();
    worker->registerCommand("ARCHIVEBORDCAISSEEXCEL", [](CommandContext&) { ADD_FAILURE() << "ran a withdrawn command"; });
    EXPECT_FALSE(Worker(*worker).runQueuedCommand("late"));
}

TEST_P(StoreOnServer, ACommandWhoseWorkerDiesRunsOnceToCompletionAfterTheLease)
{
    db().setClient(std::make_shared<DbaClient>("OPERATEUR", "poste-1"));
    db().write("COMPTE", "runs", "0");
    const auto command = [](CommandContext& context) {
        const int runs = std::stoi(context.store.read("COMPTE", "runs").value_or("0"));
        context.store.write("COMPTE", "runs", std::to_string(runs + 1));
        context.store.write("TEMPO", "BORDCAISSEEXCEL", "fait");
    };
    // The first worker is a process that dies in the middle of the command, its
    // writes made but not committed.
    const pid_t child = forkedWorker("dying", "COMPTER", [&](CommandContext& context) {
        command(context);
        _exit(3);
    });
    ASSERT_GT(child, 0);
    auto client = executeLater(db(), "COMPTER");
    const auto status = waitForExit(child);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "the first worker hung";
    ASSERT_EQ(WEXITSTATUS(*status), 3) << "the first worker did not die in the command";

    auto worker = m_database.connect();
    worker->registerCommand("COMPTER", command);
    EXPECT_TRUE(eventually([&] { return Worker(*worker).runQueuedCommand("second", 1s); }));
    client.get();
    EXPECT_EQ(db().read("COMPTE", "runs"), "1");
    EXPECT_EQ(db().read("TEMPO", "BORDCAISSEEXCEL"), "fait");
    EXPECT_FALSE(Worker(*worker).runQueuedCommand("second", 1s));
}

TEST_P(StoreOnServer, ALongCommandKeepsItsLeaseAndTheClientFollowsItsProgress)
{
    // Three times its one-second lease: renewed, so no other worker takes it.
    const auto command = [](CommandContext& context) {
        for (int done = 1; done <= 5; ++done) {
            std::this_thread::sleep_for(600ms);
            context.progress(done, 5);
        }
        const int runs = std::stoi(context.store.read("COMPTE", "runs").value_or("0"));
        context.store.write("COMPTE", "runs", std::to_string(runs + 1));
    };
    auto slow = m_database.connect();
    slow->registerCommand("LONG", command);
    auto other = m_database.connect();
    other->registerCommand("LONG", command);

    std::vector<std::pair<int, int>> seen;
    db().setCommandProgress([&](int done, int total) { seen.emplace_back(done, total); });
    db().setCommandTimeout(2s);
    auto client = executeLater(db(), "LONG");
    ASSERT_TRUE(eventually([&] { return Worker(*slow).runQueuedCommand("slow", 1s); }));
    client.get();
    // Meanwhile: nothing left for the other worker.
    EXPECT_FALSE(Worker(*other).runQueuedCommand("other", 1s));
    EXPECT_EQ(db().read("COMPTE", "runs"), "1");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(5, 5));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_P(StoreOnServer, WhileWorkersAreBusyTheClientSaysSoAndItsCommandIsNeverRunLater)
{
    std::promise<void> release;
    auto worker = m_database.connect();
    worker->registerCommand("LENT", [&](CommandContext&) { release.get_future().wait(); });
    worker->registerCommand("AUTRE", [](CommandContext& context) { context.store.write("RESULTATS", "autre", "x"); });
    auto first = workstation("poste-1");
    auto busy = executeLater(*first, "LENT");
    auto running = std::async(std::launch::async, [&] { EXPECT_TRUE(eventually([&] { return Worker(*worker).runQueuedCommand("w1", 1s); })); });

    auto second = workstation("poste-2");
    second->setCommandTimeout(1500ms);
    EXPECT_THAT([&] { execute(*second, "AUTRE"); }, ThrowsDbaError(DbaError::Kind::CommandFailed, "1 worker was busy"));
    release.set_value();
    running.get();
    busy.get();
    // The withdrawn command stays withdrawn.
    EXPECT_FALSE(Worker(*worker).runQueuedCommand("w1", 1s));
    EXPECT_EQ(db().read("RESULTATS", "autre"), std::nullopt);
}

TEST_P(StoreOnServer, AFrozenWorkerLosesItsCommandToAnother)
{
    const auto marker = m_database.folder() / "started";
    db().setCommandTimeout(30s);
    // Made beforehand: the frozen worker's transaction would hold the schema's lock.
    db().createFile("RESULTATS");
    // The first worker, a process, starts the command and is then frozen: its
    // lease runs out, and what it does once thawed does not count.
    const pid_t child = forkedWorker("gele", "LENT", [&](CommandContext& context) {
        context.store.write("RESULTATS", "gele", "x");
        std::ofstream{marker};
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(100ms);
            context.progress(i, 30); // throws once the command is another's
        }
    });
    ASSERT_GT(child, 0);
    auto client = executeLater(db(), "LENT");
    const bool started = eventually([&] { return std::filesystem::exists(marker); });
    kill(child, SIGSTOP);
    auto worker = m_database.connect();
    worker->registerCommand("LENT", [](CommandContext& context) { context.store.write("RESULTATS", "vivant", "x"); });
    const bool taken = started && eventually([&] { return Worker(*worker).runQueuedCommand("vivant", 1s); });
    kill(child, SIGCONT);
    EXPECT_TRUE(waitForExit(child)) << "the frozen worker hung once thawed";
    ASSERT_TRUE(started);
    ASSERT_TRUE(taken);
    client.get();
    EXPECT_EQ(db().read("RESULTATS", "vivant"), "x");
    EXPECT_EQ(db().read("RESULTATS", "gele"), std::nullopt);
}

// A command shares its work with another worker (see CommandParts): the files
// of a part come back byte for byte and in order, whether the part was done
// already or still running; a part nobody took is the command's own; a part
// that fails fails the command with its message; what is still offered when
// the command ends is run by nobody.
TEST_P(StoreOnServer, ACommandTakesBackItsPartsFilesOrFailureAndLeavesNoneBehind)
{
    const std::string bytes = std::string("%PDF\0\xFE\xFD\xFC\xFF", 9) + "fin";
    std::promise<void> started;
    std::promise<void> release;
    auto releasing = release.get_future().share();
    auto helper = m_database.connect();
    helper->registerCommand("PIECE", [&](CommandContext& context) {
        ASSERT_TRUE(context.parts && context.parts->isPart());
        if (context.arguments.at(0) == "panne") {
            throw std::runtime_error("encre épuisée");
        }
        context.progress(1, 2);
        started.set_value();
        releasing.wait_for(10s);
        context.parts->handBack("a.pdf", bytes);
        context.parts->handBack("b.pdf", context.arguments.at(0));
    });
    auto owner = m_database.connect();
    std::vector<CommandFile> files;
    int partsDone = 0;
    owner->registerCommand("PARTAGE", [&](CommandContext& context) {
        ASSERT_TRUE(context.parts && !context.parts->isPart());
        EXPECT_THROW(context.parts->handBack("x.pdf", "x"), std::logic_error);
        const auto shared = context.parts->offer("PIECE " + context.arguments.at(0));
        const auto own = context.parts->offer("PIECE gardee");
        context.parts->offer("PIECE oubliee");
        // The helper takes the oldest part and runs it on a thread of its own.
        auto helping = std::async(std::launch::async, [&] { return Worker(*helper).runQueuedCommand("aide", 5s); });
        if (context.arguments.at(0) == "panne") {
            EXPECT_TRUE(helping.get());
            context.parts->takeBack(shared, [](int) {});
            ADD_FAILURE() << "a failed part was taken back";
            return;
        }
        // Taken back while it runs: not withdrawn but awaited, then released once its progress shows.
        started.get_future().wait_for(10s);
        EXPECT_FALSE(context.parts->withdraw(shared));
        bool released = false;
        const auto handed = context.parts->takeBack(shared, [&](int done) {
            partsDone = done;
            if (done > 0 && !released) {
                released = true;
                release.set_value();
            }
        });
        EXPECT_TRUE(helping.get());
        ASSERT_TRUE(handed);
        files = *handed;
        EXPECT_EQ(context.parts->takeBack(own, [](int) { ADD_FAILURE() << "waited for a part nobody runs"; }), std::nullopt);
    });

    auto client = executeLater(db(), "PARTAGE ok");
    ASSERT_TRUE(eventually([&] { return Worker(*owner).runQueuedCommand("proprio", 5s); }));
    client.get();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a.pdf");
    EXPECT_EQ(files[0].bytes, bytes);
    EXPECT_EQ(files[1].bytes, "ok");
    EXPECT_EQ(partsDone, 1);
    // The part forgotten was withdrawn with its command: nobody runs it.
    EXPECT_FALSE(Worker(*helper).runQueuedCommand("aide", 5s));

    auto failing = executeLater(db(), "PARTAGE panne");
    ASSERT_TRUE(eventually([&] { return Worker(*owner).runQueuedCommand("proprio", 5s); }));
    EXPECT_THAT([&] { failing.get(); }, ThrowsDbaError(DbaError::Kind::CommandFailed, "encre épuisée"));
    EXPECT_FALSE(Worker(*helper).runQueuedCommand("aide", 5s));
}

// Annuler in a workstation's progress window: its progress observer throws, as
// the window's host does, and the command is withdrawn with every part it
// offered, the one a helper runs and the one still queued. The worker and the
// helper stop at their next report and keep nothing (records, part files), the
// workstation hears of its own cancel, and nobody runs any of it later.
TEST_P(StoreOnServer, AnOperatorsCancelWithdrawsTheCommandAndItsPartsAndNothingIsKept)
{
    // Made beforehand: the command's transaction would hold the schema's lock.
    db().createFile("RESULTATS");
    std::atomic<bool> partStopped = false;
    std::promise<void> partRunning;
    auto helper = m_database.connect();
    helper->registerCommand("PIECE", [&](CommandContext& context) {
        context.store.write("RESULTATS", "piece", "x");
        context.parts->handBack("a.pdf", "%PDF");
        partRunning.set_value();
        try {
            for (int i = 0; i < 100; ++i) { // 5 s at most: stopped long before
                context.progress(1, 2);
                std::this_thread::sleep_for(50ms);
            }
        } catch (const DbaError&) {
            partStopped = true;
            throw;
        }
        ADD_FAILURE() << "a part of a cancelled command ran to its end";
    });
    auto owner = m_database.connect();
    bool stopped = false;
    std::future<bool> helping;
    owner->registerCommand("PARTAGE", [&](CommandContext& context) {
        context.store.write("RESULTATS", "commande", "x");
        context.parts->offer("PIECE a");
        context.parts->offer("PIECE b");
        helping = std::async(std::launch::async, [&] { return Worker(*helper).runQueuedCommand("aide", 5s); });
        // The first report reaches the workstation, which cancels: only once a part runs.
        partRunning.get_future().wait_for(10s);
        try {
            for (int i = 0; i < 100; ++i) {
                context.progress(i % 4, 4);
                std::this_thread::sleep_for(50ms);
            }
        } catch (const DbaError&) {
            stopped = true;
            throw;
        }
        ADD_FAILURE() << "the cancelled command ran to its end";
    });

    db().setCommandProgress([](int, int) {
        throw DbaError(DbaError::Kind::CommandFailed, "Execute", "cancelled by the operator", "annulée par l'opérateur");
    });
    auto client = executeLater(db(), "PARTAGE");
    ASSERT_TRUE(eventually([&] { return Worker(*owner).runQueuedCommand("proprio", 5s); }));
    EXPECT_THAT([&] { client.get(); }, ThrowsDbaError(DbaError::Kind::CommandFailed, "cancelled by the operator"));
    ASSERT_TRUE(helping.valid());
    EXPECT_TRUE(helping.get());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(partStopped);

    pg::Connection sql(m_database.connection());
    const auto rows = sql.run(std::string("SELECT (parent IS NULL)::text, state, coalesce(message, '') FROM ") + pg::kCommandTable
            + " ORDER BY id",
        {}, "test");
    ASSERT_EQ(pg::rowCount(rows.get()), 3);
    EXPECT_EQ(pg::cell(rows.get(), 0, 0), "true");
    EXPECT_EQ(pg::cell(rows.get(), 0, 2), "cancelled by its operator");
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(pg::cell(rows.get(), row, 1), "withdrawn") << "row " << row;
    }
    const auto files = sql.run(std::string("SELECT count(*)::text FROM ") + pg::kCommandFilesTable, {}, "test");
    EXPECT_EQ(pg::cell(files.get(), 0, 0), "0");
    EXPECT_EQ(db().read("RESULTATS", "commande"), std::nullopt);
    EXPECT_EQ(db().read("RESULTATS", "piece"), std::nullopt);
    EXPECT_FALSE(Worker(*helper).runQueuedCommand("aide", 1s));
    EXPECT_FALSE(Worker(*owner).runQueuedCommand("proprio", 1s));
}

// The planner's row estimate of a file's table: -1 until it is first analyzed.
// Below autovacuum's threshold of 50 rows nothing but the store analyzes it.
TEST_P(StoreOnServer, ALoadLeavesItsTablesAnalyzed)
{
    const auto estimate = [&](const std::string& table) {
        pg::Connection sql(m_database.connection());
        auto rows = sql.run("SELECT reltuples::bigint::text FROM pg_class WHERE oid = to_regclass($1)", {"\"" + table + "\""}, "test");
        return pg::rowCount(rows.get()) == 1 ? std::stoll(std::string(pg::cell(rows.get(), 0, 0))) : -2;
    };
    load(R"({"dict": "F", "name": "N", "attr": 1})");
    EXPECT_EQ(estimate("F"), -1);
    db().bulkLoad([&] {
        db().transaction([&] {
            for (int i = 0; i < 30; ++i) {
                db().write("F", "k" + std::to_string(i), "v" + std::to_string(i % 3));
            }
        });
    });
    EXPECT_EQ(estimate("F"), 30);
    // A load that fails says why, not what its statistics did after it.
    EXPECT_THROW(db().bulkLoad([&] {
        db().transaction([&] {
            db().write("F", "h", "y");
            throw std::runtime_error("abandon");
        });
    }),
        std::runtime_error);
    EXPECT_EQ(keys(R"(SSELECT F AVEC N = "v1")"), "k1^k10^k13^k16^k19^k22^k25^k28^k4^k7");
}

TEST(ServerUri, APasswordIsNeverEchoed)
{
    // Malformed in different places, each with a password libpq might quote.
    for (const std::string url : {"postgresql://calvarine:s3cr%65t@[::1/postgres", "postgresql://calvarine:s3cret@127.0.0.1:notaport/postgres",
             "postgresql://calvarine@127.0.0.1:1/postgres?password=s3cret&connect_timeout=2", "postgresql://calvarine:s3cret@127.0.0.1/x?bad=1"}) {
        try {
            Store::connect(url);
            ADD_FAILURE() << "connected with " << url;
        } catch (const DbaError& error) {
            EXPECT_EQ(std::string(error.what()).find("s3cre"), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreOnServer, ::testing::Values(EngineKind::Postgres), engineName);

} // namespace
} // namespace store::testing
