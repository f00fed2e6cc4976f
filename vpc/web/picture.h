// The page's picture of the PC's screen, from the shared frame renderer.
#ifndef VORK_VPC_WEB_PICTURE_H_
#define VORK_VPC_WEB_PICTURE_H_

#include "vpc/machine/machine.h"
#include "vpc/web/web_host.h"

namespace vpc::web {

void PaintScreen(Machine& machine, bool blink_on, Picture* picture);

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_PICTURE_H_
