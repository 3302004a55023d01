a=array() for i=1,40 do a=array(a,a) end plist(a)
