#pragma once
// The hunt engine's spine: follows the chat records, on-screen readings and the user's edits on
// the bus and drives one hunt session at a time with its hunts and mob encounters.
#include <memory>
#include <string>

#include "core/worker.h"

namespace quillane {

class Database;
class EventBus;
class GameDataSource;
class SharedConfig;

class HuntTracker : public Worker {
  public:
    HuntTracker(SharedConfig& config, EventBus& bus, Database& db, GameDataSource* data = nullptr);
    ~HuntTracker() override;

    std::string worker_name() const override { return "HuntTracker"; }
    // Stops the running session as a stop request would, then cancels the timeout timer. Safe
    // twice and on two threads at once.
    void stop() override;

  private:
    SharedConfig& config_;
    EventBus& bus_;
    Database& db_;
    GameDataSource* data_;
};

}  // namespace quillane
