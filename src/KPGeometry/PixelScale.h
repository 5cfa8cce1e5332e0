#pragma once

#include "KPGeometry/GeometryUnits.h"
