// Everything the system above support/platform/ may use of the framework layer.
#pragma once

#include "AppleEvent.h"
#include "Application.h"
#include "Controls.h"
#include "Dialogs.h"
#include "FolderItem.h"
#include "HTTPSocket.h"
#include "Menu.h"
#include "Picture.h"
#include "Runtime.h"
#include "Shell.h"
#include "Transcript.h"
#include "Window.h"
