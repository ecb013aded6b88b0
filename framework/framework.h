// Everything the dialog program uses of the framework, in one include.
#pragma once

#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/drawing.h"
#include "framework/editbrowse.h"
#include "framework/filefind.h"
#include "framework/shell.h"
#include "framework/str.h"
#include "framework/trace.h"
#include "framework/visualmgr.h"
#include "framework/winapp.h"
#include "framework/wnd.h"
