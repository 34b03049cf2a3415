# hv_version_block(<target> PRODUCT_NAME .. PRODUCT_VERSION .. FILE_VERSION a.b.c.d
#                  LANGUAGE 0x0411 CODEPAGE 932)
# Gives a program file a version block that the program reads back from its
# own file at run time.
function(hv_version_block target)
endfunction()
