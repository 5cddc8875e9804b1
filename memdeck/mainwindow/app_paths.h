// Where the program keeps its files: the program folder when it is writable (a portable
// build), the per-user data folder for an installed program, MEMDECK_HOME above both.
#pragma once

#include <QString>

namespace memdeck::ui {

// The folder every kept file lives below, with a trailing '/'. Created when missing.
// installedBinDir is where an install puts the program: a program found there is an installed
// one even when its folder is writable (as a system folder is for root).
QString ResolveExeDir(const QString& programDir, const QString& installedBinDir = QString());

// The entry of dir whose name equals name without regard to case ("Savers" / "savers"),
// or dir + name when there is none.
QString FindEntryNoCase(const QString& dir, const QString& name);

// ExeDir + the library folder as found on disk (any case), created when missing. No
// trailing '/'.
QString SaversDir(const QString& exeDir);

// The library's work folder (Savers/Temp, any case), created when missing.
QString WorkDir(const QString& exeDir);

}  // namespace memdeck::ui
