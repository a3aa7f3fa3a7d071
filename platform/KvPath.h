#pragma once
// The one set of path rules: pure text functions on paths, which touch no
// file. Paths of our own use "/"; names and paths that come from hosts,
// markups or scripts may use "\" as well, and the functions that split
// them take KvAnySeparator for those.
//
// Edge cases (Seps "/" unless the row says otherwise):
//
//   call                                   result
//   KvFolderOf("/a/b/c.pdf")               "/a/b"
//   KvFolderOf("/c.pdf")                   "/"
//   KvFolderOf("c.pdf")                    "."      a bare name lies in the current folder
//   KvFolderOf("a/b/")                     "a/b"
//   KvFolderOf("a\\b.pdf", AnySeparator)   "a"
//   KvFileNameOf("/a/b/c.pdf")             "c.pdf"
//   KvFileNameOf("c.pdf")                  "c.pdf"
//   KvFileNameOf("a/b/")                   ""
//   KvFileNameOf("C:\\x\\y.txt", Any)      "y.txt"
//   KvExtensionOf("/a/b.c/d")              ""       the dot belongs to a folder
//   KvExtensionOf("/a/b.tar.gz")           ".gz"
//   KvExtensionOf("/a/.profile")           ".profile"
//   KvExtensionOf("/a/b.")                 "."
//   KvStemOf("/a/b.tar.gz")                "b.tar"
//   KvStemOf("/a/b")                       "b"
//   KvStemOf("/a/.mku")                    ".mku"   a name's leading dot begins no extension
//   KvStemOf("..")                         ".."
//   KvChangeExtension("/a/b.Con", ".pdf")  "/a/b.pdf"
//   KvChangeExtension("/a.b/c", ".pdf")    "/a.b/c.pdf"
//   KvChangeExtension("/a/b.Con", "")      "/a/b"
//   KvChangeExtension("a.b\\c", "", Any)    "a.b\\c"
//   KvWithFileName("/a/b.pdf", "x.pdf")    "/a/x.pdf"
//   KvWithFileName("b.pdf", "x.pdf")       "x.pdf"
//   KvWithFileName("/a/b.pdf", "")         "/a/"
//   KvWithFileName("b.pdf", "")            ""
//   KvWithoutFinalSeparator("/a/b//")      "/a/b"
//   KvWithoutFinalSeparator("/")           "/"
//   KvIsBelow("/k/a/b", "/k")              true
//   KvIsBelow("/k", "/k")                  false    a folder is not below itself
//   KvIsBelow("/kx/a", "/k")               false
//   KvIsBareName("Invoice 4711")           true
//   KvIsBareName("a/b"), ("a\\b")          false
//   KvIsBareName(""), ("."), ("..")        false
//   KvIsBareName("a..b")                   false    no ".." anywhere in a name from outside
//   KvIsBareName("a\0b")                   false
//   KvHasParentLevel("/k/../etc")          true     "/" and "\" both separate levels
//   KvHasParentLevel("..\\x")              true
//   KvHasParentLevel("/k/a..b")            false
//   KvJoinName("/m", "Sales", ".mku")      "/m/Sales.mku"
//   KvJoinName("/m/", "Sales")             "/m/Sales"
//   KvJoinName("/m", "../x"), ("a/b"), ("/etc"), ("")   nullopt
//   KvJoinPath("/m", "sub\\logo.gif")      "/m/sub/logo.gif"
//   KvJoinPath("/m", "a/../b"), ("/etc/x"), ("a//b"), ("./a")   nullopt
//   KvBareName("a/b\\c")                   "a_b_c"
//   KvBareName("..")                       "_"
//   KvWithSlashes("\\Queue\\Final\\LP1.Con")   "/Queue/Final/LP1.Con"
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

// Separators of our own paths, and of names and paths from outside.
inline constexpr std::string_view KvSlash = "/";
inline constexpr std::string_view KvAnySeparator = "/\\";

// C separates path levels in a name or path from outside: "/" or "\".
bool KvIsSeparator(char C);

// The folder part, without the final separator; "/" for a file in the root,
// "." for a bare name.
std::string KvFolderOf(std::string_view Path, std::string_view Seps = KvSlash);

// The part after the last separator.
std::string KvFileNameOf(std::string_view Path, std::string_view Seps = KvSlash);

// The file name's extension with its dot; empty when the file name has no dot.
std::string KvExtensionOf(std::string_view Path, std::string_view Seps = KvSlash);

// The file name without its extension. Unlike KvExtensionOf, a dot that
// begins the name begins no extension here: ".mku" names a file ".mku" and
// ".." stays "..", as a user reads the name in a file dialog.
std::string KvStemOf(std::string_view Path, std::string_view Seps = KvSlash);

// Path with the file name's extension replaced by Ext (with its dot, or
// empty to drop it); a file name without extension gets Ext appended.
std::string KvChangeExtension(std::string_view Path, std::string_view Ext, std::string_view Seps = KvSlash);

// Path without final separators; a root "/" stays.
std::string KvWithoutFinalSeparator(std::string_view Path, std::string_view Seps = KvSlash);

// Path with its file name replaced by Name, in the same folder; with an
// empty Name, the folder part with its final separator.
std::string KvWithFileName(std::string_view Path, std::string_view Name, std::string_view Seps = KvSlash);

// Path lies strictly below Folder (given without a final "/"); compared
// exactly, letter case included.
bool KvIsBelow(std::string_view Path, std::string_view Folder);

// Name may be joined to a folder: not empty, not ".", no "/", "\", NUL and
// no "..".
bool KvIsBareName(std::string_view Name);

// Path has a ".." level.
bool KvHasParentLevel(std::string_view Path);

// A name or path that came from outside (a sender, a markup, a tag, a
// script) is joined to the folder it belongs in only here, by one rule: its
// levels are checked to be bare names before the join, and the joined path
// is checked to lie below Root after it. So no text from outside reaches
// above its folder ("..", "a/../b"), names an absolute path, or names the
// folder itself. Root is our own folder, with or without a final "/".

// Root + "/" + Name + Suffix, where Name is a bare name (KvIsBareName) and
// Suffix our own extension; nullopt when Name is none or Root is empty.
std::optional<std::string> KvJoinName(std::string_view Root, std::string_view Name,
                                      std::string_view Suffix = {});

// Root + "/" + the levels of Relative ("/" or "\" between them) joined with
// "/"; nullopt when a level is no bare name (an empty one too: an absolute
// path or "a//b"), or Root is empty.
std::optional<std::string> KvJoinPath(std::string_view Root, std::string_view Relative);

// Name made bare: "/", "\" and NUL become "_", and "." or ".." becomes "_",
// so that a name from a tag value stays one file name.
std::string KvBareName(std::string_view Name);

// Path with every "\" turned into "/": a path the job database recorded
// with either separator, read as one of our own.
std::string KvWithSlashes(std::string_view Path);
