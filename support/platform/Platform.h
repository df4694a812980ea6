// Everything the system above support/platform/ may use of the framework layer.
#pragma once

#include "support/platform/AppleEvent.h"
#include "support/platform/Application.h"
#include "support/platform/Controls.h"
#include "support/platform/Dialogs.h"
#include "support/platform/FolderItem.h"
#include "support/platform/HTTPSocket.h"
#include "support/platform/Menu.h"
#include "support/platform/Picture.h"
#include "support/platform/Runtime.h"
#include "support/platform/Shell.h"
#include "support/platform/Window.h"
