for i = 1, 1e21 do end plist(1)
