#pragma once
// The Player of a front end (the app, the headless console): the default
// output device, its events sent to the page of window "main", background work
// on the front end's task pool. The engine itself knows no windows.
#include <memory>

#include "player/shared_player.hpp"
#include "shell/app_handle.hpp"

namespace orvalin::command {

std::shared_ptr<player::SharedPlayer> make_shared_player(shell::AppHandle& app);

}  // namespace orvalin::command
