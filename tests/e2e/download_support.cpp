/*
 * Unpacks an archive with unzip or tar into a fresh temporary root and later reports what turned
 * up there outside the archive's own folder. UnpackDownload has to run first: it fills the
 * UnpackedDownload that the environment and the search are built from. One table drives the making
 * of the empty folders, the variables that point at them and the search through them, so a new
 * entry reaches all three. The path listing, in which a trailing '/' marks a directory, serves
 * both the check of the archive's top level and the search for stray files.
 */
#include "download_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

namespace
{

struct EmptyPlace
{
    const char *Variable; // none for the working directory
    const char *Name;
};

// The name "elsewhere" has to match the path UnpackDownload puts into Elsewhere: the folder is
// made from this table, the path is spelled out there.
const EmptyPlace EmptyPlaces[] = {
    {"HOME", "home"},           {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"},
    {"XDG_DATA_HOME", "share"}, {"TMPDIR", "tmp"},           {nullptr, "elsewhere"},
};

// Relative is "" or ends in '/', so names are appended to it directly. A directory that cannot be
// opened adds nothing.
void AddPathsUnder(const std::string &Root, const std::string &Relative, std::vector<std::string> *Paths)
{
    DIR *Directory = opendir((Root + "/" + Relative).c_str());
    if (!Directory)
    {
        return;
    }
    while (dirent *Entry = readdir(Directory))
    {
        std::string Name = Entry->d_name;
        if (Name == "." || Name == "..")
        {
            continue;
        }
        std::string Path = Relative + Name;
        struct stat Info;
        // lstat does not follow links: a link to a directory is listed as a plain path, so a link
        // back up cannot make the recursion endless.
        if (lstat((Root + "/" + Path).c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
        {
            Paths->push_back(Path + "/");
            AddPathsUnder(Root, Path + "/", Paths);
        }
        else
        {
            Paths->push_back(Path);
        }
    }
    closedir(Directory);
}

} // namespace

std::vector<std::string> PathsUnder(const std::string &Directory)
{
    std::vector<std::string> Paths;
    AddPathsUnder(Directory, "", &Paths);
    std::sort(Paths.begin(), Paths.end());
    return Paths;
}

std::string UnpackDownload(const std::string &Archive, UnpackedDownload *Download)
{
    char Template[] = "/tmp/tarnwick-e2e-XXXXXX";
    if (!mkdtemp(Template))
    {
        return "no temporary directory";
    }
    // Set before the later steps can fail, so that the caller has a path to remove even after an
    // error.
    Download->Root = Template;
    Download->Parent = Download->Root + "/my games";
    Download->Elsewhere = Download->Root + "/elsewhere";
    if (mkdir(Download->Parent.c_str(), 0755) != 0)
    {
        return "cannot make " + Download->Parent;
    }
    for (const EmptyPlace &Place : EmptyPlaces)
    {
        if (mkdir((Download->Root + "/" + Place.Name).c_str(), 0755) != 0)
        {
            return std::string("cannot make ") + Place.Name;
        }
    }

    // Without a '/' rfind gives npos, and npos + 1 wraps to 0: a bare file name is kept whole.
    std::string Name = Archive.substr(Archive.rfind('/') + 1);
    bool Zip = Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".zip") == 0;
    bool Tar = Name.size() > 7 && Name.compare(Name.size() - 7, 7, ".tar.gz") == 0;
    if (!Zip && !Tar)
    {
        return Archive + " is neither a .zip nor a .tar.gz";
    }
    // "game.tar.gz" has 11 characters and is cut to 4, "game", the folder expected inside.
    Name.resize(Name.size() - (Zip ? 4 : 7));
    int Status = -1;
    std::string Output = Zip ? RunOnDisplay(-1, {"unzip", "-q", Archive, "-d", Download->Parent}, &Status)
                             : RunOnDisplay(-1, {"tar", "-xzf", Archive, "-C", Download->Parent}, &Status);
    if (Status != 0)
    {
        return "unpacking " + Archive + " failed (status " + std::to_string(Status) +
               "; is it made? run 'make package') " + Output;
    }
    std::vector<std::string> Top;
    for (const std::string &Path : PathsUnder(Download->Parent))
    {
        // Top level only: "game/" has one slash and ends in it, "notes" has none; "game/x" has one
        // but ends in 'x' and is passed over.
        if (std::count(Path.begin(), Path.end(), '/') == (Path.back() == '/' ? 1 : 0))
        {
            Top.push_back(Path);
        }
    }
    if (Top.size() != 1 || Top[0] != Name + "/")
    {
        std::string Found;
        for (const std::string &Path : Top)
        {
            Found += " " + Path;
        }
        return Archive + " does not hold the one folder " + Name + "/ but:" + Found;
    }
    Download->Folder = Download->Parent + "/" + Name;
    return "";
}

std::vector<std::string> EmptyPlacesEnvironment(const UnpackedDownload &Download)
{
    std::vector<std::string> Environment;
    for (const EmptyPlace &Place : EmptyPlaces)
    {
        if (Place.Variable)
        {
            Environment.push_back(std::string(Place.Variable) + "=" + Download.Root + "/" + Place.Name);
        }
    }
    return Environment;
}

std::string WrittenOutside(const UnpackedDownload &Download, const std::vector<std::string> &Others)
{
    std::string Written;
    for (const std::string &Path : PathsUnder(Download.Parent))
    {
        // Compares the first part of the path; a file right in Parent has no '/', and substr then
        // takes its whole name.
        if (Download.Parent + "/" + Path.substr(0, Path.find('/')) != Download.Folder)
        {
            Written += Download.Parent + "/" + Path + "\n";
        }
    }
    for (const EmptyPlace &Place : EmptyPlaces)
    {
        for (const std::string &Path : PathsUnder(Download.Root + "/" + Place.Name))
        {
            std::string Relative = std::string(Place.Name) + "/" + Path;
            // rfind from position 0 matches only at the start, so "tmp/wine-" leaves out
            // "tmp/wine-1/" but not "home/tmp/wine-1".
            if (std::none_of(Others.begin(), Others.end(),
                             [&](const std::string &Other) { return Relative.rfind(Other, 0) == 0; }))
            {
                Written += Download.Root + "/" + Relative + "\n";
            }
        }
    }
    return Written;
}

bool WaitForGamePicture(int Display, const std::string &Window, const std::string &PngPath)
{
    return WaitUntil(HungSeconds, [&] {
        Screenshot Shot;
        return TakeScreenshot(Display, Window, PngPath, &Shot) && BarWidth(Shot) > 0;
    });
}
