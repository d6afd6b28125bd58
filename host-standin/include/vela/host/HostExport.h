// Export macro of the host stand-in library; hidden visibility elsewhere.
#pragma once

#define VELA_HOST_API __attribute__((visibility("default")))
