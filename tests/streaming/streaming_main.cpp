// The streaming engine's signals cross threads through Qt's event loop and its chat client runs
// one of its own, which need one application object for the whole binary, as the program has.
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
