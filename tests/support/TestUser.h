#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include <sys/types.h>

// A system user of its own made for one test with useradd (the tests run as
// root in CI) and deleted with its group when the test ends.
class TestUser {
public:
    TestUser();
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    // False when the user could not be made (not root, no useradd).
    bool made() const { return made_; }
    const QString& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Becomes the user for good (groups, group, user); for a forked child.
    bool become() const;

private:
    QString name_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A process of `user` that binds the given abstract Unix socket names
// (listening on them or not) and holds them until it is destroyed.
class NameSquatter {
public:
    NameSquatter(const TestUser& user, const std::vector<QByteArray>& names, bool listening);
    ~NameSquatter();
    NameSquatter(const NameSquatter&) = delete;
    NameSquatter& operator=(const NameSquatter&) = delete;

    // True once the process holds every name as the user.
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};
