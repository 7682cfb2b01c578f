# Copies each file of TEXTS into STAGE with CR LF line ends (the sources keep LF,
# which git leaves alone).
foreach(text ${TEXTS})
    get_filename_component(name ${text} NAME)
    file(READ ${text} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${STAGE}/${name} "${content}")
endforeach()
