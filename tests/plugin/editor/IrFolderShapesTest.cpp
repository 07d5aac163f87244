// The SCEGLI IR menu read from user folders of awkward shapes, on real folders:
// vast ones, wide ones, names that are not UTF-8 or hold line feeds, entries that
// cannot be read as files. The walk ends, stays within its limits, and lists only
// what can be loaded; every listed entry names a file that exists.
#include "EditorRig.h"

#include "editor/IrMenuModel.h"

#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace editorrig;
namespace im = cv::irmenu;
using Kind = im::Entry::Kind;

namespace
{
// An entry made with the raw bytes of its name, as another program may leave it.
bool touch (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write (fd, "RIFF", 4) == 4;
    return ::close (fd) == 0 && ok;
}

// The response items under "Le mie IR", and a check that each names a regular file.
std::vector<const im::Entry*> userItems (const im::Model& model)
{
    std::vector<const im::Entry*> items;
    for (const auto& e : model.entries)
        if (e.kind == Kind::subMenu)
            forEachEntry (e.children, [&] (const im::Entry& entry, int) { if (entry.kind == Kind::item) items.push_back (&entry); });
    for (const auto* item : items)
    {
        const auto path = model.identifiers[item->id - 1];
        struct stat info {};
        EXPECT_TRUE (::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)) << path;
    }
    return items;
}

struct Shape
{
    const char* name;
    std::function<void (const std::string& folder)> make;
    int listed; // response items the menu shows
};

void PrintTo (const Shape& shape, std::ostream* out) { *out << shape.name; }

const Shape shapes[] = {
    { "responses_20000_the_first_4000_listed",
      [] (const std::string& dir)
      {
          for (int i = 0; i < 20000; ++i)
              ASSERT_TRUE (touch (dir + "/r" + std::to_string (100000 + i) + ".wav"));
      },
      im::maxResponsesListed },
    { "responses_20_more_than_are_listed",
      [] (const std::string& dir)
      {
          for (int k = 0; k < im::maxResponsesListed + 20; ++k)
              ASSERT_TRUE (touch (dir + "/r" + std::to_string (k) + ".wav"));
      },
      im::maxResponsesListed },
    // However wide the tree, the walk reads a bounded number of folders; the top folder is one of them.
    { "folders_20_more_than_are_read",
      [] (const std::string& dir)
      {
          for (int k = 0; k < im::maxFoldersRead + 20; ++k)
          {
              const auto folder = dir + "/f" + std::to_string (k);
              ASSERT_EQ (::mkdir (folder.c_str(), 0755), 0);
              ASSERT_TRUE (touch (folder + "/r.wav"));
          }
      },
      im::maxFoldersRead - 1 },
    // Their bytes come back as they are, so each names its file and loads.
    { "names_not_utf8_beside_one_that_is",
      [] (const std::string& dir)
      {
          ASSERT_TRUE (touch (dir + "/\xff\xfe risposta.wav"));
          ASSERT_TRUE (touch (dir + "/sala \xc3\x28.wav"));
          ASSERT_TRUE (touch (dir + "/\xe0\x80\x80.aif"));
          ASSERT_TRUE (touch (dir + "/buona.wav"));
      },
      4 },
    { "names_with_line_feeds",
      [] (const std::string& dir)
      {
          ASSERT_TRUE (touch (dir + "/riga\nnuova.wav"));
          ASSERT_TRUE (touch (dir + "/\n.wav"));
          ::mkdir ((dir + "/cartella\ncon riga").c_str(), 0755);
          ASSERT_TRUE (touch (dir + "/cartella\ncon riga/dentro.aiff"));
      },
      3 },
    // A pipe, a socket, links to nothing, to a device and to a loop.
    { "entries_that_are_not_files",
      [] (const std::string& dir)
      {
          ASSERT_EQ (::mkfifo ((dir + "/tubo.wav").c_str(), 0600), 0);
          const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
          sockaddr_un address {};
          address.sun_family = AF_UNIX;
          const auto socketPath = dir + "/presa.wav";
          if (socketPath.size() < sizeof (address.sun_path))
          {
              std::copy (socketPath.begin(), socketPath.end(), address.sun_path);
              ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
          }
          ::close (s);
          ASSERT_EQ (::symlink ((dir + "/manca.wav").c_str(), (dir + "/rotto.wav").c_str()), 0);
          ASSERT_EQ (::symlink ("/dev/zero", (dir + "/zero.aif").c_str()), 0);
          ASSERT_EQ (::symlink ("anello.wav", (dir + "/anello.wav").c_str()), 0);
          ::mkdir ((dir + "/cartella.wav").c_str(), 0755);
          ASSERT_TRUE (touch (dir + "/vera.wav"));
      },
      1 },
    { "folder_without_permissions_and_file_without_read_permission",
      [] (const std::string& dir)
      {
          ::mkdir ((dir + "/chiusa").c_str(), 0755);
          ASSERT_TRUE (touch (dir + "/chiusa/dentro.wav"));
          ::chmod ((dir + "/chiusa").c_str(), 0);
          ASSERT_TRUE (touch (dir + "/muta.wav"));
          ::chmod ((dir + "/muta.wav").c_str(), 0);
      },
      // Run as root both can be read anyway; as a user the folder's file is absent.
      ::geteuid() == 0 ? 2 : 1 },
};

struct IrFolderShape : ::testing::TestWithParam<Shape> {};
} // namespace

TEST_P (IrFolderShape, EndsWithinTheLimitsAndListsOnlyFiles)
{
    const auto& shape = GetParam();
    TempFolder folder;
    const auto& user = folder.root;
    shape.make (user.getFullPathName().toStdString());
    const auto model = im::build ({}, juce::File ("/nessuna/cartella"), user);
    const auto items = userItems (model);
    EXPECT_EQ (static_cast<int> (items.size()), shape.listed);
    EXPECT_EQ (model.identifiers.size(), 8 + shape.listed);
    ::chmod ((user.getFullPathName() + "/chiusa").toRawUTF8(), 0755);   // so that the folder can go
}

INSTANTIATE_TEST_SUITE_P (IrFolderShapes, IrFolderShape, ::testing::ValuesIn (shapes),
                          [] (const ::testing::TestParamInfo<Shape>& row) { return std::string (row.param.name); });
