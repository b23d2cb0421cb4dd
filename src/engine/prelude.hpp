#pragma once
// Everything a plugin or system usually needs: `#include "engine/prelude.hpp"`.
//
// A short tour:
//   struct Velocity { glm::vec3 value{0.0f}; };          // a component: any movable type
//   struct Score { int points = 0; };                     // a resource: one value per type
//   struct Scored { int points; };                        // a message type
//   struct MovementSystems {};                            // a system set: a label type
//
//   void move(Res<Time<>> time, Query<Transform&, const Velocity&> movers) {
//       for (auto [transform, velocity] : movers) {
//           transform.translation += velocity.value * time->delta_secs();
//       }
//   }
//   void count(MessageReader<Scored> scored, ResMut<Score> score) {
//       for (const Scored& message : scored.read()) score->points += message.points;
//   }
//   void spawn_wave(Commands commands, Local<int> waves) {
//       commands.spawn(Name("Wolf"), Transform::from_xyz(0, 0, 0), Velocity{});
//       ++*waves;
//   }
//
//   struct ArenaPlugin {
//       void build(App& app) {
//           app.init_resource<Score>();
//           app.add_message<Scored>();
//           app.add_systems(FixedUpdate, move | in_set<MovementSystems>(), count | after(move));
//           app.add_systems(Update, spawn_wave | run_if(resource_exists<Score>()));
//       }
//   };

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
