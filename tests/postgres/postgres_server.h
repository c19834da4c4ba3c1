// A PostgreSQL 15 server of the tests' own, from Debian's postgresql-15:
//
//  1. The server runs from a private copy of the installation in a fresh
//     temporary folder: the binaries initdb, pg_ctl and postgres copied
//     (PostgreSQL finds its share and lib folders relative to its own
//     binary), the share and lib folders made of links to the system's
//     files, and the extension's module, control file and script copied
//     in beside them (the server's user may not reach the build folder).
//     The system's folders are never written.
//  2. initdb makes a cluster in that folder with trust authentication; the
//     server listens on a Unix socket in the folder only
//     (listen_addresses = ''), never on a network address.
//  3. When the tests run as root, the server runs as the unprivileged user
//     nobody (PostgreSQL refuses to run as root); the folder is given to
//     that user.
//  4. The destructor stops the server (pg_ctl stop, fast) and removes the
//     folder, whatever the tests did; a gtest Environment holds the server
//     of a test program, so it is stopped after failed tests as well.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/duckdb/engine_cases.h"

typedef struct pg_conn PGconn;

namespace ledgrix::testing {

class PostgresServer {
public:
    // Starts a server whose installation holds the files named (point 1).
    PostgresServer(const std::string& module, const std::string& control, const std::string& script);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The libpq connection string of a database on this server.
    std::string conninfo(const std::string& database = "postgres") const;
    const std::string& socketFolder() const { return folder_; }
    // Creates a database (with the extension when withLibrary is set).
    void createDatabase(const std::string& name, bool withLibrary);

private:
    std::string run(const std::string& command) const;
    std::string folder_;
    std::string bin_;
    std::string asUser_;  // the runuser prefix when running as root
    bool started_ = false;
};

// The test program's one server, as a GoogleTest environment (point 4):
// started before the first test with the databases given (each with the
// extension or without it), stopped after the last; `server` points at it
// meanwhile.
class ServerEnvironment : public ::testing::Environment {
public:
    ServerEnvironment(PostgresServer*& server, std::vector<std::pair<std::string, bool>> databases)
        : server_(server), databases_(std::move(databases)) {}
    void SetUp() override;
    void TearDown() override;

private:
    PostgresServer*& server_;
    std::vector<std::pair<std::string, bool>> databases_;
    std::unique_ptr<PostgresServer> owned_;
};

// One connection; queries give rows of typed cells (int2/4/8 INTEGER,
// float4/8 and numeric REAL, anything else TEXT) or the error's message.
class PostgresSession {
public:
    explicit PostgresSession(const std::string& conninfo);
    ~PostgresSession();
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;

    QueryResult query(const std::string& sql);
    PGconn* connection() const { return connection_; }

private:
    PGconn* connection_ = nullptr;
};

// A case-table statement in PostgreSQL's dialect: DOUBLE is float8, and a
// number in exponent form (the table's way of writing a REAL) is a float8
// constant, where PostgreSQL would read it as numeric.
std::string postgresDialect(const std::string& sql);

}  // namespace ledgrix::testing
