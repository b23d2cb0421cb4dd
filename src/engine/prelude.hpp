#pragma once
// Everything a plugin or system usually needs: `#include "engine/prelude.hpp"`.

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/hierarchy.hpp"
#include "engine/messages.hpp"
#include "engine/name.hpp"
#include "engine/query.hpp"
#include "engine/schedule.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
