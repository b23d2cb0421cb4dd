#pragma once
// One running copy of the game owns the save folder. The claim is an advisory
// lock held for the life of the process; the kernel lets go when the process
// ends, however it ends, so a crash never leaves the folder locked.

#include <filesystem>

namespace save_lock {

enum class Claim {
    unclaimed,       // nobody asked: test runs keep their saves elsewhere
    owned,           // this process writes the saves
    held_elsewhere,  // another running copy does: this one only reads them
    unavailable,     // the folder is there but cannot be locked; saves go on as before
    no_folder,       // the folder cannot be made or opened (a file by that name, no rights): nothing is saved
};

inline constexpr const char* PROFILE_IN_USE =
    "Another copy of the game is running; progress is read-only and will not be saved here.";
inline constexpr const char* SETTINGS_IN_USE = "Another copy of the game is running; settings will not be saved here.";

// Takes the lock on `folder` (made when missing); the descriptor is kept open
// until the process ends. A repeated claim of the same process on the same
// folder answers as the first did.
Claim claim(const std::filesystem::path& folder);

// The save folder of this process, claimed once; a folder this process owns
// loses what interrupted saves left (files named *.tmp).
Claim claim_save_folder();

// The claim made so far: unclaimed until claim_save_folder ran.
Claim current();

// Whether another running copy owns the saves, so this one must not write them.
bool held_elsewhere();

// Whether this process may write the save folder: not while another copy owns it,
// nor where no folder can be had.
bool may_save();

// Removes the temporaries that interrupted saves left in `folder`.
void remove_interrupted_saves(const std::filesystem::path& folder);

}  // namespace save_lock
