#pragma once

#include "console/Gateway.h"
#include "console/window/ConsoleWindow.h"
#include "support/FakeContext.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A gateway after its creation steps, with its console shown on the offscreen
// platform; settings and list files in a temporary directory.
class ConsoleFixture : public ::testing::Test {
public:
    FakeContext fake;
    std::unique_ptr<Gateway> gateway;
    std::unique_ptr<ConsoleWindow> window;

    // Writes the settings file, runs the creation steps and shows the console.
    void open(const QByteArray& ini = {}) {
        if (!ini.isEmpty())
            writeFile("QelmTcpGate.ini", ini);
        window.reset();
        gateway = std::make_unique<Gateway>(fake.context);
        gateway->FormCreate();
        gateway->lists.finishLoad();
        window = std::make_unique<ConsoleWindow>(*gateway);
        window->show();
    }

    void writeFile(const QString& name, const QByteArray& content) {
        QFile f(fake.path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray readFile(const QString& name) const {
        QFile f(fake.path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    template <class T = QWidget>
    T* control(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // One tick of the gate timer, as the running timer delivers it.
    void tick() { QMetaObject::invokeMethod(&gateway->Timer1, "timeout", Qt::DirectConnection); }
};
