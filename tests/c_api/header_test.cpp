// The exported headers compile alone as strict C++.
#include "VyrSdFile.h"
#include "VyrKxutil.h"
#include "VyrPort.h"
#include "VyrUtil.h"
