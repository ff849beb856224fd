#pragma once
// The Player of a front end (the app, the headless console): the default
// output device, its events sent to the page of window "main", background work
// on the front end's task pool. The engine itself knows no windows.
#include <memory>

#include "player/shared_player.hpp"
#include "shell/app_handle.hpp"

namespace orvalin::command {

// Where the Player is made, with its opening of the default device.
enum class Making {
  here,           // before this returns
  in_background,  // on a waiting thread of the pool; commands wait for it
};

std::shared_ptr<player::SharedPlayer> make_shared_player(shell::AppHandle& app, Making where = Making::here);

}  // namespace orvalin::command
