// download_support.h - a download (`make package`) unpacked for a test as a player
// would: into an empty folder outside the checkout (with a space in its path),
// beside empty folders for everywhere else a run could write (the home directory,
// the caches and settings, the temporary files, the working directory it is
// started from), so that what the run wrote outside its folder can be found.
#pragma once

#include "e2e_support.h"

#include <string>
#include <vector>

struct UnpackedDownload
{
    std::string Root;      // /tmp/tarnwick-e2e-...: all of the below (RemoveBundle removes it)
    std::string Parent;    // the folder it was unpacked into
    std::string Folder;    // the download's one folder
    std::string Elsewhere; // an empty working directory to start the game from
};

// Unpacks Archive (.tar.gz or .zip): "" when it holds one folder named as the
// archive, otherwise what is wrong.
std::string UnpackDownload(const std::string &Archive, UnpackedDownload *Download);

// Everything below Directory as sorted relative paths (a directory's ends in '/').
std::vector<std::string> PathsUnder(const std::string &Directory);

// The variables that point the home directory, the caches, settings and data and
// the temporary files at the empty folders ("HOME=...", ...).
std::vector<std::string> EmptyPlacesEnvironment(const UnpackedDownload &Download);

// What is there beside the download's folder and in the empty folders: one line
// per path, "" when nothing. Paths that start with one of Others (relative to the
// empty folders' parent, e.g. "tmp/wine-") belong to another program and are left out.
std::string WrittenOutside(const UnpackedDownload &Download, const std::vector<std::string> &Others = {});

// Takes screenshots of the window into PngPath until one shows the game's picture
// (the Pillar's green energy bar); false when none does within HungSeconds.
bool WaitForGamePicture(int Display, const std::string &Window, const std::string &PngPath);
